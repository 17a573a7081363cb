/*
 * Builds the compose screen, reads the message back from its fields and writes it out for sending
 * or as a draft. The setters store what the presenter supplies and put it on screen; message()
 * goes the other way and collects the text as edited. send() and the draft button both go through
 * writeMessage(), whose error is first offered to refuseAddress(), so a mistyped address keeps the
 * composer open. The flags for finished and sending, with the open sheet and alert, decide whether
 * a button press is acted on, and outcomes reach the delegate through finish().
 */
#include <messageui/MailComposeViewController.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <pwd.h>
#include <random>
#include <unistd.h>
#include <utility>

#include <foundation/BackgroundTask.h>
#include <foundation/Clock.h>
#include <foundation/FileManager.h>
#include <foundation/Paths.h>
#include <foundation/RunLoop.h>
#include <messageui/MailOutbox.h>
#include <uikit/ActivityIndicatorView.h>
#include <uikit/AlertView.h>
#include <uikit/BarButtonItem.h>
#include <uikit/Label.h>
#include <uikit/NavigationItem.h>
#include <uikit/TextField.h>
#include <uikit/TextView.h>
#include <uikit/WebView.h>

namespace ui {

namespace {

// Shared by buildScreen and refreshFields, which both start the body below four rows: 4 * 44 =
// 176.
constexpr double kRowHeight = 44;

std::string trimmed(std::string_view text)
{
    // For "  a b \n" the first kept index is 2 and the last is 4, so 4 - 2 + 1 = 3 characters
    // remain: "a b". Text of blanks alone has no first index and gives an empty string.
    std::size_t start = text.find_first_not_of(" \t\r\n");
    if (start == std::string_view::npos)
        return {};
    std::size_t end = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(start, end - start + 1));
}

std::vector<std::string> splitAddresses(std::string_view text) { return MIMEMessage::splitAddressList(text); }

// The field shows each address so that splitting the field gives it back: a name with a comma
// is quoted. Text that is not one address stays as given; sending reports it.
std::string joinAddresses(const std::vector<std::string>& addresses)
{
    std::string out;
    for (const auto& typed : addresses) {
        auto mailbox = MIMEMessage::parseAddress(typed);
        out += (out.empty() ? "" : ", ") + (mailbox ? MIMEMessage::typedAddress(*mailbox) : typed);
    }
    return out;
}

std::string hostName()
{
    // The size passed is one less than the buffer, which starts zeroed, so the last byte stays
    // zero even if a long name is cut without a terminator.
    char buffer[256] = {};
    if (gethostname(buffer, sizeof buffer - 1) != 0 || buffer[0] == 0)
        return "localhost";
    return buffer;
}

// Tries the environment variable first; unset or empty, it falls back to the login of the
// process's real user id, and to "ulvenka" when there is no such entry.
std::string defaultSender()
{
    if (const char* from = std::getenv("ULVENKA_MAIL_FROM"); from && *from)
        return from;
    std::string login = "ulvenka";
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_name)
        login = entry->pw_name;
    return login + "@" + hostName();
}

std::string makeMessageID()
{
    std::random_device random;
    // Without arguments the distribution covers the whole 32-bit range, so two draws give 16 hex
    // digits that keep ids made in the same millisecond apart.
    std::uniform_int_distribution<std::uint32_t> distribution;
    char buffer[64];
    // The clock counts from 2001-01-01 UTC, and 978307200 is the number of seconds from 1970 to
    // then. A clock value of 0 thus becomes 978307200000 milliseconds of Unix time.
    auto milliseconds = static_cast<long long>(std::llround((ns::Clock::now() + 978307200.0) * 1000));
    std::snprintf(buffer, sizeof buffer, "%lld.%08x%08x", milliseconds, distribution(random), distribution(random));
    return std::string(buffer) + ".ulvenka@" + hostName();
}

// The result of making the folder is dropped and the path returned either way; a caller learns of
// trouble from its own write.
std::string folderInDocuments(const char* name)
{
    std::string path = ns::documentsDirectory() + "/" + name;
    (void)ns::FileManager::defaultManager().createDirectoryAtPath(path);
    return path;
}

ns::Error mailError(std::int64_t code, std::string description)
{
    return ns::Error::make(kMailComposeErrorDomain, code, std::move(description));
}

// The message could not be made or written: its cause stays under it, so that the one who asked
// can say why (a refused address, a full disk).
ns::Error mailError(std::int64_t code, const ns::Error& cause)
{
    // The error is first made in the composer's domain with the cause's own text, then rebuilt
    // with the cause beneath it, so a presenter can show the description or look further down.
    auto error = mailError(code, cause.localizedDescription());
    return ns::Error(error.domain(), error.code(), error.userInfo(), std::make_shared<const ns::Error>(cause));
}

} // namespace

// The screen is built here and not in the constructor because buildScreen calls sharedFromThis,
// which needs a shared_ptr that already owns the object.
std::shared_ptr<MailComposeViewController> MailComposeViewController::create()
{
    auto composer = std::make_shared<MailComposeViewController>();
    composer->buildScreen();
    return composer;
}

MailComposeViewController::MailComposeViewController()
    : m_messageID(makeMessageID())
{ }

MailComposeViewController::~MailComposeViewController()
{
    if (m_cancelSheet)
        m_cancelSheet->setDelegate({});
}

std::string MailComposeViewController::outboxDirectory() { return MailOutbox::folder(); }

std::string MailComposeViewController::draftsDirectory() { return folderInDocuments("Drafts"); }

std::string MailComposeViewController::sentDirectory() { return folderInDocuments("Sent"); }

void MailComposeViewController::buildScreen()
{
    m_screen = ViewController::create();
    m_screen->setTitle("Nytt meddelande");
    // The buttons belong to the screen and the screen to the composer, so a strong capture in
    // their actions would form a cycle that keeps all of them alive.
    std::weak_ptr<MailComposeViewController> weakSelf = std::static_pointer_cast<MailComposeViewController>(sharedFromThis());
    auto cancelItem = BarButtonItem::create("Avbryt", BarButtonItemStyle::Bordered, [weakSelf](BarButtonItem&) {
        if (auto self = weakSelf.lock())
            self->cancel();
    });
    cancelItem->setKeyEquivalent(Key::Escape);
    m_screen->navigationItem()->setLeftBarButtonItem(cancelItem);
    auto sendItem = BarButtonItem::create("Skicka", BarButtonItemStyle::Done, [weakSelf](BarButtonItem&) {
        if (auto self = weakSelf.lock())
            self->send();
    });
    sendItem->setKeyEquivalent(Key::Send);
    m_screen->navigationItem()->setRightBarButtonItem(sendItem);

    View& view = *m_screen->view();
    view.setBackgroundColor(cg::Color::whiteColor());
    // A view that has no size yet is laid out as 320 by 416; the autoresizing masks then adapt the
    // parts once it gets its real size.
    double width = view.bounds().size.width > 0 ? view.bounds().size.width : 320;
    double height = view.bounds().size.height > 0 ? view.bounds().size.height : 416;
    const char* titles[] = { "Till:", "Kopia:", "Dold kopia:", "Ämne:" };
    // Pointers to the members, in the same order as the titles, let one loop fill all four. Row 3
    // is the subject, which is why it is treated as prose below and the others as addresses.
    std::shared_ptr<TextField>* fields[] = { &m_toField, &m_ccField, &m_bccField, &m_subjectField };
    for (int row = 0; row < 4; ++row) {
        double y = row * kRowHeight;
        auto label = Label::create({ 8, y, 84, kRowHeight });
        label->setText(titles[row]);
        label->setFont(cg::Font::systemFontOfSize(15));
        label->setTextColor(cg::Color::grayColor());
        label->setBackgroundColor(cg::Color::clearColor());
        view.addSubview(label);
        // Leaves a margin of 8 on the right, since 94 + (width - 102) = width - 8. At a width of
        // 320 the field is 218 wide and ends at 312.
        auto field = TextField::create({ 94, y + 13, width - 102, 24 });
        field->setFont(cg::Font::systemFontOfSize(15));
        field->setAutoresizingMask(Autoresizing::FlexibleWidth);
        field->setAutocapitalizationType(row == 3 ? TextAutocapitalizationType::Sentences : TextAutocapitalizationType::None);
        field->setAutocorrectionType(row == 3 ? TextAutocorrectionType::Default : TextAutocorrectionType::No);
        if (row < 3)
            field->setKeyboardType(KeyboardType::EmailAddress);
        view.addSubview(field);
        *fields[row] = field;
        // One point high on the row's last point: y = 43 for the first row, 87 for the second.
        auto separator = View::create({ 0, y + kRowHeight - 1, width, 1 });
        separator->setBackgroundColor(cg::Color::colorWithWhite(0.8));
        separator->setAutoresizingMask(Autoresizing::FlexibleWidth);
        view.addSubview(separator);
    }
    double bodyTop = 4 * kRowHeight;
    // Has no height until refreshFields measures the attachment names. The flexible top margin
    // keeps it at the bottom edge when the view grows.
    m_attachmentsLabel = Label::create({ 8, height - 4, width - 16, 0 });
    m_attachmentsLabel->setFont(cg::Font::systemFontOfSize(13));
    m_attachmentsLabel->setTextColor(cg::Color::darkGrayColor());
    m_attachmentsLabel->setNumberOfLines(0);
    m_attachmentsLabel->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleTopMargin);
    view.addSubview(m_attachmentsLabel);
    // The text view and the web view get the same frame, and refreshFields shows one of them
    // according to the kind of body.
    m_bodyView = TextView::create({ 0, bodyTop, width, height - bodyTop });
    m_bodyView->setFont(cg::Font::systemFontOfSize(15));
    m_bodyView->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
    view.addSubview(m_bodyView);
    m_htmlView = WebView::create({ 0, bodyTop, width, height - bodyTop });
    m_htmlView->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
    m_htmlView->setHidden(true);
    view.addSubview(m_htmlView);
    setViewControllers({ m_screen }, false);
    refreshFields();
}

void MailComposeViewController::viewDidAppear(bool animated)
{
    NavigationController::viewDidAppear(animated);
    // A composer that has reported its result no longer takes the keyboard when its view appears
    // again.
    if (!m_finished)
        m_toField->becomeFirstResponder();
}

// Copies the stored values into the views and lays out the lower part again. It needs the views
// from buildScreen, which calls it last.
void MailComposeViewController::refreshFields()
{
    m_toField->setText(joinAddresses(m_to));
    m_ccField->setText(joinAddresses(m_cc));
    m_bccField->setText(joinAddresses(m_bcc));
    m_subjectField->setText(m_subject);
    // An empty subject leaves the title as it is, at first "Nytt meddelande".
    if (!m_subject.empty())
        m_screen->setTitle(m_subject);
    m_bodyView->setHidden(m_bodyIsHTML);
    m_htmlView->setHidden(!m_bodyIsHTML);
    if (m_bodyIsHTML) {
        // The hidden text view is emptied; message() takes an HTML body from m_body instead.
        m_bodyView->setText({});
        m_htmlView->loadHTMLString(m_body, std::nullopt);
    } else {
        m_bodyView->setText(m_body);
    }
    std::string names;
    for (const auto& attachment : m_attachments)
        names += (names.empty() ? "Bilagor: " : ", ") + attachment.fileName;
    m_attachmentsLabel->setText(names);
    View& view = *m_screen->view();
    double width = view.bounds().size.width;
    double height = view.bounds().size.height;
    // The measured height is rounded up and given 8 points of air. If the names need 33.4 points
    // in a view 416 high, the label gets 34 + 8 = 42 and the body 416 - 176 - 42 = 198.
    double labelHeight = names.empty() ? 0 : std::ceil(m_attachmentsLabel->sizeThatFits({ width - 16, 200 }).height) + 8;
    double bodyTop = 4 * kRowHeight;
    m_attachmentsLabel->setFrame({ 8, height - labelHeight, width - 16, labelHeight });
    // The lower bound of zero keeps the height from turning negative in a view too short for the
    // rows and the label.
    cg::Rect bodyFrame { 0, bodyTop, width, std::max(0.0, height - bodyTop - labelHeight) };
    m_bodyView->setFrame(bodyFrame);
    m_htmlView->setFrame(bodyFrame);
}

// Touches its own field alone, as do the Cc and Bcc setters, whereas the setters for subject, body
// and attachments go through refreshFields.
void MailComposeViewController::setToRecipients(std::vector<std::string> recipients)
{
    m_to = std::move(recipients);
    m_toField->setText(joinAddresses(m_to));
}

void MailComposeViewController::setCcRecipients(std::vector<std::string> recipients)
{
    m_cc = std::move(recipients);
    m_ccField->setText(joinAddresses(m_cc));
}

void MailComposeViewController::setBccRecipients(std::vector<std::string> recipients)
{
    m_bcc = std::move(recipients);
    m_bccField->setText(joinAddresses(m_bcc));
}

// Goes through refreshFields because the screen's title follows the subject.
void MailComposeViewController::setSubject(std::string subject)
{
    m_subject = std::move(subject);
    refreshFields();
}

void MailComposeViewController::setMessageBody(std::string body, bool isHTML)
{
    m_body = std::move(body);
    m_bodyIsHTML = isHTML;
    refreshFields();
}

// The full refresh is needed because another name can make the label taller, which takes height
// from the body.
void MailComposeViewController::addAttachmentData(std::vector<std::uint8_t> data, std::string mimeType, std::string fileName)
{
    m_attachments.push_back({ std::move(data), std::move(mimeType), std::move(fileName) });
    refreshFields();
}

MailMessage MailComposeViewController::message() const
{
    MailMessage message;
    message.from = defaultSender();
    message.to = splitAddresses(m_toField->text());
    message.cc = splitAddresses(m_ccField->text());
    message.bcc = splitAddresses(m_bccField->text());
    message.subject = m_subjectField->text();
    // An HTML body is shown as a page and not edited, so the stored string is the current one; a
    // plain body is read from the view with the user's changes.
    message.body = m_bodyIsHTML ? m_body : m_bodyView->text();
    message.bodyIsHTML = m_bodyIsHTML;
    message.attachments = m_attachments;
    return message;
}

// Keeps what stands before the "@", so the host name stays out of the file name. The id is set
// once in the constructor, so repeated attempts by one composer use the same name.
std::string MailComposeViewController::fileName() const { return m_messageID.substr(0, m_messageID.find('@')); }

ns::Result<std::string> MailComposeViewController::writeMessage(const std::string& folder) const
{
    // Serializing comes before any file is touched, so a refused address leaves nothing behind.
    // Its error is passed on unchanged, because refuseAddress recognises it by domain and code.
    auto text = MIMEMessage::serialize(message(), ns::Clock::now(), m_messageID);
    if (!text.ok())
        return text.error();
    if (folder.empty())
        return MailOutbox::enqueue(fileName(), text.value());
    std::string path = folder + "/" + fileName() + ".eml";
    // Mode 0600 lets the owner alone read and write the message.
    auto status = ns::FileManager::defaultManager().writeAtomically(path, std::string_view(text.value()), 0600);
    if (!status.ok())
        return status.error();
    return path;
}

// Runs in three steps: write or queue the message, stop there with Sent if no mail program is set,
// else deliver on a worker and finish on the main run loop. After a refused address neither flag
// is set, so the user can press send again once the alert is gone.
void MailComposeViewController::send()
{
    if (m_finished || m_sending || m_refusalAlert)
        return;
    // Ends editing before writeMessage reads the fields.
    view()->endEditing(true);
    auto program = MailOutbox::program();
    // For the mail program it is queued, to be handed over once whatever comes; else it waits in
    // the Outbox for the user's own.
    auto written = writeMessage(program ? std::string() : outboxDirectory());
    if (!written.ok()) {
        if (refuseAddress(written.error()))
            return;
        // The cause stays underneath: a presenter tells the user that the disk is full.
        finish(MailComposeResult::Failed, mailError(kMailComposeErrorSendFailed, written.error()));
        return;
    }
    if (!program) {
        finish(MailComposeResult::Sent, std::nullopt);
        return;
    }
    // Set before the worker starts, so a second send or a cancel in the meantime returns at its
    // first check.
    m_sending = true;
    showSending(true);
    std::string name = fileName();
    // A strong capture (BackgroundTask::run, not start): the composer stays alive until its
    // result is delivered, even if its presenter lets it go, so its delegate always hears of it.
    auto self = std::static_pointer_cast<MailComposeViewController>(sharedFromThis());
    // The worker gets its own copies of the name and program and leaves the views alone; the
    // result travels to the main run loop, where the composer may be touched.
    ns::BackgroundTask::run("ulvenka.sendmail", [self, name, program = *program](const ns::BackgroundTask::Token& token) {
        auto delivery = MailOutbox::deliver(name, program, token);
        // The quit: nobody is left to hear of it. The outbox keeps the message for the next
        // start, or the mail program, which has it, goes on and it is filed.
        if (token.isCancelled())
            return;
        ns::RunLoop::main().perform([self, name, delivery = std::move(delivery)] {
            // The sending state is cleared before finish, so a delegate that asks isSending()
            // during its callback gets false.
            self->m_sending = false;
            self->showSending(false);
            if (delivery.outcome == MailOutbox::Outcome::Sent) {
                self->finish(MailComposeResult::Sent, std::nullopt);
                return;
            }
            // Whether it went is not known: the one who asked says so, and must not invite a second
            // send.
            auto code = delivery.outcome == MailOutbox::Outcome::Unknown ? kMailComposeErrorMayHaveBeenSent : kMailComposeErrorSendFailed;
            self->finish(MailComposeResult::Failed, mailError(code, delivery.detail));
            // Told: the message is the user's, and the next start does not tell of it again (one
            // that another claimant has stays its to finish).
            if (delivery.outcome != MailOutbox::Outcome::Stopped)
                MailOutbox::handToTheUser(name);
        });
    });
}

// Ignored while a send is under way or a sheet or alert is already up, so two questions are not
// stacked.
void MailComposeViewController::cancel()
{
    if (m_finished || m_sending || m_cancelSheet || m_refusalAlert)
        return;
    view()->endEditing(true);
    MailMessage current = message();
    // Judged by content: a recipient field holding just ", " splits into no pieces and counts as
    // empty, as does a body of blanks. The subject is not trimmed, so a single space there brings
    // up the sheet. The sender is left out since it is filled in by default.
    bool empty = current.to.empty() && current.cc.empty() && current.bcc.empty() && current.subject.empty() && trimmed(current.body).empty()
        && current.attachments.empty();
    if (empty) {
        finish(MailComposeResult::Cancelled, std::nullopt);
        return;
    }
    auto self = std::static_pointer_cast<MailComposeViewController>(sharedFromThis());
    m_cancelSheet = ActionSheet::create({}, std::weak_ptr<ActionSheetDelegate>(self), "Avbryt", "Radera utkast", { "Spara utkast" });
    m_cancelSheet->showInView(view().get());
}

// The destructive button discards and the first other button saves. Any other index, such as that
// of the sheet's own "Avbryt", reports nothing and leaves the composer open.
void MailComposeViewController::actionSheetClickedButtonAtIndex(ActionSheet& sheet, int index)
{
    if (&sheet != m_cancelSheet.get())
        return;
    m_cancelSheet.reset();
    if (index == sheet.destructiveButtonIndex()) {
        finish(MailComposeResult::Cancelled, std::nullopt);
    } else if (index == sheet.firstOtherButtonIndex()) {
        // A draft is serialized like a message to be sent, so a mistyped address stops the save
        // too and brings up the alert instead of a result.
        auto written = writeMessage(draftsDirectory());
        if (written.ok())
            finish(MailComposeResult::Saved, std::nullopt);
        else if (!refuseAddress(written.error()))
            finish(MailComposeResult::Failed, mailError(kMailComposeErrorSaveFailed, written.error()));
    }
}

// Returning true means the alert has taken over and the caller must not finish; false leaves the
// error to the caller.
bool MailComposeViewController::refuseAddress(const ns::Error& error)
{
    if (error.domain() != kMIMEMessageErrorDomain || error.code() != kMIMEMessageErrorInvalidAddress)
        return false;
    const ns::Value* field = error.userInfo().find(kMIMEMessageFieldKey);
    const std::string name = field && field->isString() ? field->asString() : std::string();
    // "Cc" leads to m_ccField, for example. "From", or an error without a field name, gives null,
    // as the sender has no field on the screen to return to.
    m_refusedField = name == "To" ? m_toField : name == "Cc" ? m_ccField : name == "Bcc" ? m_bccField : nullptr;
    auto self = std::static_pointer_cast<MailComposeViewController>(sharedFromThis());
    // While this pointer is set, send and cancel do nothing; dismissing the alert clears it.
    m_refusalAlert = AlertView::create("E-post", error.localizedDescription(), std::weak_ptr<AlertViewDelegate>(self), "OK");
    m_refusalAlert->show();
    return true;
}

// Takes the remembered field out as it reads it, so it serves one dismissal. The keyboard moves
// only if the composer is unfinished and the field is still in a window.
void MailComposeViewController::alertViewDidDismissWithButtonIndex(AlertView& alert, int)
{
    if (&alert != m_refusalAlert.get())
        return;
    m_refusalAlert.reset();
    // Back to the field as it was typed, to be mended.
    if (auto field = std::exchange(m_refusedField, nullptr); field && !m_finished && field->window())
        field->becomeFirstResponder();
}

void MailComposeViewController::showSending(bool sending)
{
    NavigationItem& item = *m_screen->navigationItem();
    for (const auto& button : { item.leftBarButtonItem(), item.rightBarButtonItem() }) {
        if (button)
            button->setEnabled(!sending);
    }
    // Removing the title view brings the plain title back; the buttons were enabled again by the
    // loop above.
    if (!sending) {
        item.setTitleView(nullptr);
        m_sendingView.reset();
        return;
    }
    // The spinner turns only while this shows: the composer draws nothing while it waits otherwise.
    auto spinner = ActivityIndicatorView::create(ActivityIndicatorViewStyle::White);
    auto label = Label::create();
    label->setText("Skickar…");
    label->setFont(cg::Font::boldSystemFontOfSize(17));
    label->setTextColor(cg::Color::whiteColor());
    label->setBackgroundColor(cg::Color::clearColor());
    // Must come before the bounds are read below, since the label was created without a frame.
    label->sizeToFit();
    cg::Size spinnerSize = spinner->bounds().size;
    cg::Size labelSize = label->bounds().size;
    // The taller part sets the height and the other is centred in it. With a spinner of 20 by 20
    // and a label of 80 by 22, the view is 20 + 6 + 80 = 106 wide and 22 high, and the spinner
    // sits at y = 1.
    double height = std::max(spinnerSize.height, labelSize.height);
    m_sendingView = View::create({ 0, 0, spinnerSize.width + 6 + labelSize.width, height });
    m_sendingView->setBackgroundColor(cg::Color::clearColor());
    spinner->setFrame({ 0, (height - spinnerSize.height) / 2, spinnerSize.width, spinnerSize.height });
    label->setFrame({ spinnerSize.width + 6, (height - labelSize.height) / 2, labelSize.width, labelSize.height });
    m_sendingView->addSubview(spinner);
    m_sendingView->addSubview(label);
    spinner->startAnimating();
    item.setTitleView(m_sendingView);
}

// Reports the first result and ignores later calls. If the delegate is already gone, the composer
// still counts as finished.
void MailComposeViewController::finish(MailComposeResult result, std::optional<ns::Error> error)
{
    if (m_finished)
        return;
    // Set before the delegate is called, so a call back into send, cancel or finish from there
    // returns at once.
    m_finished = true;
    // The delegate may drop the last other reference while dismissing the composer; this one keeps
    // the object alive until the call returns.
    auto protector = sharedFromThis();
    if (auto delegate = m_delegate.lock())
        delegate->mailComposeControllerDidFinishWithResult(*this, result, error);
}

} // namespace ui
