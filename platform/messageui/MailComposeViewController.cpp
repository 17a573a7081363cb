#include <messageui/MailComposeViewController.h>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <random>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <foundation/BackgroundTask.h>
#include <foundation/Clock.h>
#include <foundation/FileManager.h>
#include <foundation/Paths.h>
#include <foundation/RunLoop.h>
#include <uikit/BarButtonItem.h>
#include <uikit/Label.h>
#include <uikit/NavigationItem.h>
#include <uikit/TextField.h>
#include <uikit/TextView.h>
#include <uikit/WebView.h>

extern char** environ;

namespace ui {

namespace {

constexpr double kRowHeight = 44;

std::string trimmed(std::string_view text)
{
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
    char buffer[256] = {};
    if (gethostname(buffer, sizeof buffer - 1) != 0 || buffer[0] == 0)
        return "localhost";
    return buffer;
}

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
    std::uniform_int_distribution<std::uint32_t> distribution;
    char buffer[64];
    auto milliseconds = static_cast<long long>(std::llround((ns::Clock::now() + 978307200.0) * 1000));
    std::snprintf(buffer, sizeof buffer, "%lld.%08x%08x", milliseconds, distribution(random), distribution(random));
    return std::string(buffer) + ".ulvenka@" + hostName();
}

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
    auto error = mailError(code, cause.localizedDescription());
    return ns::Error(error.domain(), error.code(), error.userInfo(), std::make_shared<const ns::Error>(cause));
}

// How often the wait for the mail program looks whether it has exited; between two looks it
// waits for the token, so a cancel ends the wait at once.
constexpr double kSendmailPollSeconds = 0.02;

// Runs `program -t -oi` with the file as its standard input and waits for it, until it exits or
// the token is cancelled (the quit): the program is then killed, and the message stays where it
// was written. Returns the exit status, or an error when it could not be started, did not exit
// normally or was stopped.
ns::Result<int> runSendmail(const std::string& program, const std::string& messagePath, const ns::BackgroundTask::Token& token)
{
    int input = ::open(messagePath.c_str(), O_RDONLY | O_CLOEXEC);
    if (input < 0)
        return mailError(kMailComposeErrorSendFailed, "cannot read " + messagePath + ": " + std::strerror(errno));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
    std::string t = "-t";
    std::string oi = "-oi";
    std::string name = program;
    char* argv[] = { name.data(), t.data(), oi.data(), nullptr };
    pid_t pid = 0;
    int spawned = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(input);
    if (spawned != 0)
        return mailError(kMailComposeErrorSendFailed, "cannot start " + program + ": " + std::strerror(spawned));
    int status = 0;
    bool killed = false;
    for (;;) {
        pid_t ended = waitpid(pid, &status, killed ? 0 : WNOHANG);
        if (ended == pid)
            break;
        if (ended < 0 && errno != EINTR)
            return mailError(kMailComposeErrorSendFailed, "lost " + program + ": " + std::strerror(errno));
        if (ended == 0 && token.waitForCancellation(kSendmailPollSeconds)) {
            ::kill(pid, SIGKILL);
            killed = true;
        }
    }
    if (killed)
        return mailError(kMailComposeErrorSendFailed, program + " was stopped");
    if (!WIFEXITED(status))
        return mailError(kMailComposeErrorSendFailed, program + " ended by signal " + std::to_string(WTERMSIG(status)));
    return WEXITSTATUS(status);
}

} // namespace

void MailComposeViewController::fileAsSent(const std::string& path)
{
    std::string sent = sentDirectory() + "/" + path.substr(path.rfind('/') + 1);
    (void)ns::FileManager::defaultManager().moveItemAtPath(path, sent);
}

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

std::string MailComposeViewController::outboxDirectory() { return folderInDocuments("Outbox"); }

std::string MailComposeViewController::draftsDirectory() { return folderInDocuments("Drafts"); }

std::string MailComposeViewController::sentDirectory() { return folderInDocuments("Sent"); }

void MailComposeViewController::buildScreen()
{
    m_screen = ViewController::create();
    m_screen->setTitle("Nytt meddelande");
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
    double width = view.bounds().size.width > 0 ? view.bounds().size.width : 320;
    double height = view.bounds().size.height > 0 ? view.bounds().size.height : 416;
    const char* titles[] = { "Till:", "Kopia:", "Dold kopia:", "Ämne:" };
    std::shared_ptr<TextField>* fields[] = { &m_toField, &m_ccField, &m_bccField, &m_subjectField };
    for (int row = 0; row < 4; ++row) {
        double y = row * kRowHeight;
        auto label = Label::create({ 8, y, 84, kRowHeight });
        label->setText(titles[row]);
        label->setFont(cg::Font::systemFontOfSize(15));
        label->setTextColor(cg::Color::grayColor());
        label->setBackgroundColor(cg::Color::clearColor());
        view.addSubview(label);
        auto field = TextField::create({ 94, y + 13, width - 102, 24 });
        field->setFont(cg::Font::systemFontOfSize(15));
        field->setAutoresizingMask(Autoresizing::FlexibleWidth);
        field->setAutocapitalizationType(row == 3 ? TextAutocapitalizationType::Sentences : TextAutocapitalizationType::None);
        field->setAutocorrectionType(row == 3 ? TextAutocorrectionType::Default : TextAutocorrectionType::No);
        if (row < 3)
            field->setKeyboardType(KeyboardType::EmailAddress);
        view.addSubview(field);
        *fields[row] = field;
        auto separator = View::create({ 0, y + kRowHeight - 1, width, 1 });
        separator->setBackgroundColor(cg::Color::colorWithWhite(0.8));
        separator->setAutoresizingMask(Autoresizing::FlexibleWidth);
        view.addSubview(separator);
    }
    double bodyTop = 4 * kRowHeight;
    m_attachmentsLabel = Label::create({ 8, height - 4, width - 16, 0 });
    m_attachmentsLabel->setFont(cg::Font::systemFontOfSize(13));
    m_attachmentsLabel->setTextColor(cg::Color::darkGrayColor());
    m_attachmentsLabel->setNumberOfLines(0);
    m_attachmentsLabel->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleTopMargin);
    view.addSubview(m_attachmentsLabel);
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
    if (!m_finished)
        m_toField->becomeFirstResponder();
}

void MailComposeViewController::refreshFields()
{
    m_toField->setText(joinAddresses(m_to));
    m_ccField->setText(joinAddresses(m_cc));
    m_bccField->setText(joinAddresses(m_bcc));
    m_subjectField->setText(m_subject);
    if (!m_subject.empty())
        m_screen->setTitle(m_subject);
    m_bodyView->setHidden(m_bodyIsHTML);
    m_htmlView->setHidden(!m_bodyIsHTML);
    if (m_bodyIsHTML) {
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
    double labelHeight = names.empty() ? 0 : std::ceil(m_attachmentsLabel->sizeThatFits({ width - 16, 200 }).height) + 8;
    double bodyTop = 4 * kRowHeight;
    m_attachmentsLabel->setFrame({ 8, height - labelHeight, width - 16, labelHeight });
    cg::Rect bodyFrame { 0, bodyTop, width, std::max(0.0, height - bodyTop - labelHeight) };
    m_bodyView->setFrame(bodyFrame);
    m_htmlView->setFrame(bodyFrame);
}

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
    message.body = m_bodyIsHTML ? m_body : m_bodyView->text();
    message.bodyIsHTML = m_bodyIsHTML;
    message.attachments = m_attachments;
    return message;
}

ns::Result<std::string> MailComposeViewController::writeMessage(const std::string& folder) const
{
    auto text = MIMEMessage::serialize(message(), ns::Clock::now(), m_messageID);
    if (!text.ok())
        return text.error();
    std::string path = folder + "/" + m_messageID.substr(0, m_messageID.find('@')) + ".eml";
    auto status = ns::FileManager::defaultManager().writeAtomically(path, std::string_view(text.value()), 0600);
    if (!status.ok())
        return status.error();
    return path;
}

void MailComposeViewController::send()
{
    if (m_finished || m_sending)
        return;
    view()->endEditing(true);
    auto written = writeMessage(outboxDirectory());
    if (!written.ok()) {
        // The cause stays underneath: a presenter tells the user which address was refused, or
        // that the disk is full.
        finish(MailComposeResult::Failed, mailError(kMailComposeErrorSendFailed, written.error()));
        return;
    }
    const char* program = std::getenv("ULVENKA_SENDMAIL");
    if (!program || !*program) {
        finish(MailComposeResult::Sent, std::nullopt);
        return;
    }
    m_sending = true;
    std::string path = written.value();
    std::string command = program;
    // A strong capture (BackgroundTask::run, not start): the composer stays alive until its
    // result is delivered, even if its presenter lets it go, so its delegate always hears of it.
    auto self = std::static_pointer_cast<MailComposeViewController>(sharedFromThis());
    ns::BackgroundTask::run("ulvenka.sendmail", [self, path, command](const ns::BackgroundTask::Token& token) {
        auto status = runSendmail(command, path, token);
        // A message the program took is filed as sent here, where the send is known to be done:
        // a quit drops the answer posted below unrun, and a sent message left in the Outbox
        // would look unsent. One whose program failed or was stopped waits in the Outbox.
        if (status.ok() && status.value() == 0)
            fileAsSent(path);
        // The quit: nobody is left to hear of it.
        if (token.isCancelled())
            return;
        ns::RunLoop::main().perform([self, command, status = std::move(status)] {
            self->m_sending = false;
            if (!status.ok()) {
                self->finish(MailComposeResult::Failed, status.error());
                return;
            }
            if (status.value() != 0) {
                self->finish(MailComposeResult::Failed,
                    mailError(kMailComposeErrorSendFailed, command + " exited with status " + std::to_string(status.value())));
                return;
            }
            self->finish(MailComposeResult::Sent, std::nullopt);
        });
    });
}

void MailComposeViewController::cancel()
{
    if (m_finished || m_sending || m_cancelSheet)
        return;
    view()->endEditing(true);
    MailMessage current = message();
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

void MailComposeViewController::actionSheetClickedButtonAtIndex(ActionSheet& sheet, int index)
{
    if (&sheet != m_cancelSheet.get())
        return;
    m_cancelSheet.reset();
    if (index == sheet.destructiveButtonIndex()) {
        finish(MailComposeResult::Cancelled, std::nullopt);
    } else if (index == sheet.firstOtherButtonIndex()) {
        auto written = writeMessage(draftsDirectory());
        if (written.ok())
            finish(MailComposeResult::Saved, std::nullopt);
        else
            finish(MailComposeResult::Failed, mailError(kMailComposeErrorSaveFailed, written.error()));
    }
}

void MailComposeViewController::finish(MailComposeResult result, std::optional<ns::Error> error)
{
    if (m_finished)
        return;
    m_finished = true;
    auto protector = sharedFromThis();
    if (auto delegate = m_delegate.lock())
        delegate->mailComposeControllerDidFinishWithResult(*this, result, error);
}

} // namespace ui
