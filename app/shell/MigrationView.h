#pragma once

#include <foundation/Timer.h>
#include <uikit/View.h>

#include <memory>
#include <string>

namespace ui {
class ActivityIndicatorView;
class Label;
} // namespace ui

// Told when the migration overlay has shown its end state for 1.5 s.
class MigrationViewDelegate {
public:
    virtual ~MigrationViewDelegate() = default;
    virtual void migrationProcessFinished(bool success) { (void)success; }
};

// The full-screen black overlay that stands while the store is migrated or a restore is put in
// place: a spinner, a status line and an end line. It takes every touch, so nothing under it can
// be used. State 2 (success) shows "Färdig!"; state 3 (failure) shows the failure text that the
// delegate gives (setFailureText), never "Färdig!". 1.5 s after either the delegate is told.
// The delegate is held weakly. Main thread.
class MigrationView : public ui::View {
public:
    enum State { Running = 0, Finished = 2, Failed = 3 };

    [[nodiscard]] static std::shared_ptr<MigrationView> create(const cg::Rect& frame);

    void setDelegate(std::weak_ptr<MigrationViewDelegate> delegate) { m_delegate = std::move(delegate); }
    void setMigrationStatus(const std::string& status);
    void setMigrationState(int state);
    // The end line for a failure ("Uppdateringen misslyckades..." by default).
    void setFailureText(std::string text) { m_failureText = std::move(text); }

    [[nodiscard]] const std::shared_ptr<ui::Label>& statusLabel() const { return m_lblActivity; }
    [[nodiscard]] const std::shared_ptr<ui::Label>& finishedLabel() const { return m_lblFinished; }
    [[nodiscard]] std::string className() const override { return "MigrationView"; }

    explicit MigrationView(const cg::Rect& frame);

private:
    void build();
    void finishedCallback(bool result);

    std::weak_ptr<MigrationViewDelegate> m_delegate;
    std::shared_ptr<ui::ActivityIndicatorView> m_activity;
    std::shared_ptr<ui::Label> m_lblActivity;
    std::shared_ptr<ui::Label> m_lblFinished;
    std::string m_failureText;
    ns::ScopedTimer m_finishTimer;
};
