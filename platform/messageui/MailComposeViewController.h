#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <foundation/Error.h>
#include <messageui/MIMEMessage.h>
#include <uikit/ActionSheet.h>
#include <uikit/AlertView.h>
#include <uikit/NavigationController.h>

namespace ui {

class Label;
class MailComposeViewController;
class TextField;
class TextView;
class WebView;

// The platform's results, same values.
enum class MailComposeResult { Cancelled = 0, Saved = 1, Sent = 2, Failed = 3 };

inline constexpr const char* kMailComposeErrorDomain = "MFMailComposeErrorDomain";
inline constexpr std::int64_t kMailComposeErrorSaveFailed = 0;
inline constexpr std::int64_t kMailComposeErrorSendFailed = 1;
// Ours: the mail program had the message and ended without saying whether it went (a signal). It
// is in the Outbox as the user's, and is not sent again.
inline constexpr std::int64_t kMailComposeErrorMayHaveBeenSent = 2;

class MailComposeViewControllerDelegate {
public:
    virtual ~MailComposeViewControllerDelegate() = default;
    // The composer is done; the delegate dismisses it (it does not dismiss itself). The error
    // is set for Failed.
    virtual void mailComposeControllerDidFinishWithResult(MailComposeViewController&, MailComposeResult, const std::optional<ns::Error>&) {
    }
};

// The mail composer, in the manner of the platform's: a navigation controller, presented
// modally, whose screen has To, Cc, Bcc and Subject fields, the body (plain text, editable; an
// HTML body is shown as a page) and the attachments, with "Avbryt" (Escape) on the left and
// "Skicka" (Ctrl+Return) on the right of its bar. It opens with the keyboard in "Till:".
//
// Send writes the message (MIMEMessage: multipart/mixed, UTF-8, base64 attachments) atomically
// into "<home>/Documents/Outbox/". Without ULVENKA_SENDMAIL it stays there as
// "<Message-ID>.eml" for the user's own mail program and the result is Sent. When
// ULVENKA_SENDMAIL names a program, the message is queued there and handed to that program
// (`<program> -t -oi`, the message on its standard input) by MailOutbox on a worker thread,
// which files it in "<home>/Documents/Sent/" when the program exits with status 0 (Sent) and
// leaves it in the Outbox as "<Message-ID>.eml" otherwise (Failed; kMailComposeErrorMayHaveBeenSent
// when the program had it and was ended by a signal). A quit never stops the
// program once it has the message, and a message the quit kept from it is sent at the next start
// (MailOutbox::resume). While the program has it, the bar shows "Skickar…" with a spinner in place
// of the title and its buttons are dimmed: nothing but the program's answer ends the composer then. "Avbryt" asks with an action sheet:
// "Radera utkast" reports Cancelled, "Spara utkast" writes the message to "<home>/Documents/Drafts/" and reports Saved; an untouched empty
// message is cancelled without asking. The sender is $ULVENKA_MAIL_FROM, else the user's login at this host.
//
// A message that cannot be written as typed (an address that is not one mailbox) is neither sent
// nor saved, and the composer stays: an alert over it names the field ("Till", "Kopia", "Dold
// kopia") and the address as typed, and after "OK" the keyboard is back in that field, its text
// untouched, to be mended. Any other failure to write the message (a full disk) fails the send or
// the save: its error holds the file error as the underlying error.
//
// The delegate is held weakly; results arrive on the main thread, once per composer. Main
// thread only.
class MailComposeViewController : public NavigationController, public ActionSheetDelegate, public AlertViewDelegate {
public:
    [[nodiscard]] static std::shared_ptr<MailComposeViewController> create();
    ~MailComposeViewController() override;

    // Always true here: a message can always be written to the outbox.
    [[nodiscard]] static bool canSendMail() { return true; }

    [[nodiscard]] std::shared_ptr<MailComposeViewControllerDelegate> mailComposeDelegate() const { return m_delegate.lock(); }
    void setMailComposeDelegate(std::weak_ptr<MailComposeViewControllerDelegate> delegate) { m_delegate = std::move(delegate); }

    void setToRecipients(std::vector<std::string> recipients);
    void setCcRecipients(std::vector<std::string> recipients);
    void setBccRecipients(std::vector<std::string> recipients);
    void setSubject(std::string subject);
    void setMessageBody(std::string body, bool isHTML);
    void addAttachmentData(std::vector<std::uint8_t> data, std::string mimeType, std::string fileName);

    // The message as it stands now (fields as edited).
    [[nodiscard]] MailMessage message() const;

    // The bar buttons' actions, also for tests and the host's keyboard shortcuts.
    void send();
    void cancel();

    // The composer's screen and its parts (for tests and drawing).
    [[nodiscard]] std::shared_ptr<TextField> toField() const { return m_toField; }
    [[nodiscard]] std::shared_ptr<TextField> ccField() const { return m_ccField; }
    [[nodiscard]] std::shared_ptr<TextField> bccField() const { return m_bccField; }
    [[nodiscard]] std::shared_ptr<TextField> subjectField() const { return m_subjectField; }
    [[nodiscard]] std::shared_ptr<TextView> bodyView() const { return m_bodyView; }
    [[nodiscard]] std::shared_ptr<ActionSheet> cancelSheet() const { return m_cancelSheet; }

    void actionSheetClickedButtonAtIndex(ActionSheet& sheet, int index) override;
    void alertViewDidDismissWithButtonIndex(AlertView& alert, int index) override;
    // The alert that names a refused address while it is up (for tests).
    [[nodiscard]] std::shared_ptr<AlertView> refusalAlert() const { return m_refusalAlert; }
    // Whether the mail program has the message and its answer is awaited ("Skickar…" shows).
    [[nodiscard]] bool isSending() const { return m_sending; }
    // Puts the keyboard in "Till:", so that an address typed at once lands there.
    void viewDidAppear(bool animated) override;

    // Outbox, drafts and sent folders (made on use).
    [[nodiscard]] static std::string outboxDirectory();
    [[nodiscard]] static std::string draftsDirectory();
    [[nodiscard]] static std::string sentDirectory();

    MailComposeViewController();

private:
    class ComposeScreen;
    void buildScreen();
    // The message's file name without its extension (after its Message-ID).
    [[nodiscard]] std::string fileName() const;
    void refreshFields();
    // An address the message cannot be written with: the alert over the composer, which stays.
    // False for any other error.
    bool refuseAddress(const ns::Error& error);
    void finish(MailComposeResult result, std::optional<ns::Error> error);
    // Shows "Skickar…" and its spinner in the bar, its buttons dimmed, or the title and the
    // buttons again.
    void showSending(bool sending);
    // Writes the message into `folder` as <id>.eml, or queues it for the mail program when
    // `folder` is empty (MailOutbox); returns its path or the error.
    [[nodiscard]] ns::Result<std::string> writeMessage(const std::string& folder) const;

    std::weak_ptr<MailComposeViewControllerDelegate> m_delegate;
    std::shared_ptr<ViewController> m_screen;
    std::shared_ptr<TextField> m_toField;
    std::shared_ptr<TextField> m_ccField;
    std::shared_ptr<TextField> m_bccField;
    std::shared_ptr<TextField> m_subjectField;
    std::shared_ptr<TextView> m_bodyView;
    std::shared_ptr<WebView> m_htmlView;
    std::shared_ptr<Label> m_attachmentsLabel;
    std::shared_ptr<View> m_sendingView;
    std::shared_ptr<ActionSheet> m_cancelSheet;
    std::shared_ptr<AlertView> m_refusalAlert;
    std::shared_ptr<TextField> m_refusedField;

    std::vector<std::string> m_to;
    std::vector<std::string> m_cc;
    std::vector<std::string> m_bcc;
    std::string m_subject;
    std::string m_body;
    bool m_bodyIsHTML { false };
    std::vector<MailAttachment> m_attachments;
    std::string m_messageID;
    bool m_finished { false };
    bool m_sending { false };
};

} // namespace ui
