/*
 * Builds the overlay and takes it from its running text to an end state. create() constructs the
 * view and then runs build(), which makes the labels and the spinner that the other methods use
 * without a null check, so a view made by the constructor alone is not ready for them.
 * setMigrationState() changes the texts and, for an end state, starts a timer that leads to
 * finishedCallback(), where the spinner stops and the delegate hears the result.
 */
#include "MigrationView.h"

#include <foundation/Bundle.h>
#include <graphics/Color.h>
#include <graphics/Font.h>
#include <uikit/ActivityIndicatorView.h>
#include <uikit/Label.h>

namespace {

std::shared_ptr<ui::Label> makeLabel(const cg::Rect& frame)
{
    auto label = ui::Label::create(frame);
    label->setBackgroundColor(cg::Color::clearColor());
    label->setTextColor(cg::Color::whiteColor());
    label->setFont(cg::Font::boldSystemFontOfSize(17));
    label->setTextAlignment(cg::TextAlignment::Center);
    return label;
}

} // namespace

std::shared_ptr<MigrationView> MigrationView::create(const cg::Rect& frame)
{
    auto view = std::make_shared<MigrationView>(frame);
    view->build();
    return view;
}

MigrationView::MigrationView(const cg::Rect& frame)
    : ui::View(frame)
{ }

void MigrationView::build()
{
    setBackgroundColor(cg::Color::blackColor());
    m_activity = ui::ActivityIndicatorView::create(ui::ActivityIndicatorViewStyle::WhiteLarge);
    m_activity->setBackgroundColor(cg::Color::clearColor());
    auto frame = m_activity->frame();
    // Centres the spinner across the view: with bounds 320 wide and a spinner 36 wide, x moves by
    // 160 - 18 = 142.
    frame.origin.x += bounds().size.width / 2 - frame.size.width / 2;
    frame.origin.y += 130;
    m_activity->setFrame(frame);
    addSubview(m_activity);
    m_activity->startAnimating();

    m_lblActivity = makeLabel({ 0, 190, 320, 20 });
    addSubview(m_lblActivity);
    m_lblFinished = makeLabel({ 0, 220, 320, 20 });
    m_lblFinished->setText(ns::localized("Färdig!"));
    m_lblFinished->setHidden(true);
    addSubview(m_lblFinished);
    // Only the default: it is read when the state becomes Failed, so a replacement has to be set
    // before that.
    m_failureText = ns::localized("Uppdateringen misslyckades. Den tidigare databasen används.");
    setUserInteractionEnabled(true);
}

void MigrationView::setMigrationStatus(const std::string& status) { m_lblActivity->setText(status); }

void MigrationView::setMigrationState(int state)
{
    switch (state) {
    case Running:
        setMigrationStatus(ns::localized("Uppdaterar databasen..."));
        break;
    case Finished:
    case Failed: {
        bool success = state == Finished;
        if (!success) {
            m_lblFinished->setText(m_failureText);
            m_lblFinished->setFont(cg::Font::boldSystemFontOfSize(13));
            m_lblFinished->setAdjustsFontSizeToFitWidth(true);
        }
        m_lblFinished->setHidden(false);
        m_lblActivity->setTextColor(cg::Color::grayColor());
        // The view holds the timer, so a strong capture would make the two keep each other alive.
        // If the view goes first, the delegate is not told.
        std::weak_ptr<MigrationView> weakThis = std::static_pointer_cast<MigrationView>(shared_from_this());
        m_finishTimer = ns::Timer::scheduled(1.5, false, [weakThis, success](ns::Timer&) {
            if (auto self = weakThis.lock())
                self->finishedCallback(success);
        });
        break;
    }
    // A value outside the enum, such as 1, leaves the view as it is.
    default:
        break;
    }
}

void MigrationView::finishedCallback(bool result)
{
    // The delegate may drop the last reference to this view during the call.
    auto protector = shared_from_this();
    m_activity->stopAnimating();
    if (auto delegate = m_delegate.lock())
        delegate->migrationProcessFinished(result);
}
