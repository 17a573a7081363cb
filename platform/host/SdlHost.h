#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <foundation/Error.h>
#include <foundation/Value.h>
#include <graphics/Forward.h>
#include <graphics/Geometry.h>

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
union SDL_Event;
struct _cairo_surface;

namespace host {

// The desktop window "Ulvenka": the phone's 320 x 480 point screen, shown turned (480 x 320)
// while the application's interface is in landscape, at a scale (pixels per point) that the
// caller asks for or, without one, the one the user last gave the window (WindowSettings, by
// the screen's size) where the display holds it, else the largest quarter step at which the
// window fits the usable area of the display it opens on (WindowScale::atStart). It opens
// centred in that area, its position asked for as a window manager reads it (the top left
// corner of the frame); once the window manager tells the frame's real size
// (_NET_FRAME_EXTENTS), a window whose frame stands out of the area is moved into it, and one
// that the area cannot hold with that frame is made smaller, to the quarter step that fits (a
// scale asked for is kept). The user may resize the window: it keeps the picture's shape and
// the application draws again at the scale of the new size (never a stretched picture); a
// window the desktop holds at another shape shows the picture centred. A scale the user gave by
// resizing is remembered, for the size of the screen the window is on, for the next start when
// the window closes.
//
// Input, as the phone's hardware is stood in for:
//   - left mouse button: one finger (down, moves while held, up), in screen points;
//   - wheel: a fixed distance per notch for the scroll view under the pointer, one row per notch
//     for a picker wheel (Application::sendScrollWheel);
//   - keyboard: typed text (with å, ä, ö) goes to the first responder; Backspace, Return,
//     Tab, Shift+Tab, Escape, the arrows, Page Up, Page Down, Delete, Home and End go as keys
//     (and press the keys of a custom keypad that is the input view, or turn the wheels of a
//     picker that is: Application::sendText and sendKeyEvent; Escape and Return also the
//     cancel and default buttons in front, Window::keyPressed);
//   - Ctrl+A, Ctrl+C, Ctrl+X, Ctrl+V: select all, copy, cut, paste in a text field, with the
//     desktop's clipboard (SDL's) as the Pasteboard while the window runs; Ctrl+S and Ctrl+N:
//     the keys Save and New (a form's save button, a screen's "+");
//   - Ctrl+Left / Ctrl+Right: turn the phone a quarter left or right (device orientation
//     with its notification; the window turns with the status bar orientation the
//     application then sets);
//   - Ctrl+H: the home button (to the background) and back (to the foreground);
//   - focus lost / gained: resign / become active; closing the window terminates.
//
// The main run loop drives everything: run() turns ns::RunLoop::main() and, between turns,
// waits for input until the next timer is due (a frame at most 60 times a second, and only when
// something changed) or until another thread posts work to the main loop, which wakes the wait
// through wake(); an idle window with the status bar shown wakes once a minute,
// for its clock. The frame image and the texture are made once for each scale and reused. SDL's
// software renderer is used unless ULVENKA_RENDERER=gl; ULVENKA_REPORT_STARTUP=1 prints the time
// from the process's start to the first frame. On X11 the wait is on the X server's connection
// and an eventfd that wake() writes, not SDL's wait: while that waits, any event pushed (from any
// thread) sends one to the window over SDL's second X connection, whose requests are not ordered
// with the first's; on a quit it could reach the X server after the window was destroyed, and
// Xlib's error handler then ended the process with status 1. So no thread but the main one makes
// an X request, and nothing is sent to the window.
// Main thread; wake() may be called from any thread while the host exists.
class SdlHost {
public:
    // Why no window can be opened here (no DISPLAY nor WAYLAND_DISPLAY, and no SDL video
    // driver chosen), as a line for the user; nullopt when a display is there.
    [[nodiscard]] static std::optional<std::string> missingDisplay();

    // Starts SDL video and opens the window at `scale` (made a whole number of pixels on both
    // sides), or, when none is given, at the remembered scale or the one that fits the display
    // (see above). The error's description is a line for the user.
    [[nodiscard]] static ns::Result<std::unique_ptr<SdlHost>> create(std::optional<double> scale = std::nullopt);
    ~SdlHost();
    SdlHost(const SdlHost&) = delete;
    SdlHost& operator=(const SdlHost&) = delete;

    // Launches the application (the delegate must be set), delivers the URL when given, and
    // runs until the window closes or quit(); then terminates the application. Returns the
    // process's exit status.
    int run(const ns::Value& launchOptions = {}, const std::optional<std::string>& url = std::nullopt);
    // Ends run() after the current turn (main thread).
    void quit() { m_quit = true; }
    // Makes a waiting run() look at the main loop now. Any thread.
    void wake();
    // Brings the window forward (a second `ulvenka` start asks for it).
    void raise();

    struct Private { };
    SdlHost(Private, SDL_Window* window, SDL_Renderer* renderer, double scale, bool scaleAsked);

private:
    // Told on the main thread just before the wait blocks in its poll on the X connection and
    // the eventfd, with the wait's bound in seconds: unset (one atomic load a wait) unless a test
    // must know the window idle there, to send it a signal from another thread
    // (SdlHostTestAccess, in the window test program).
    friend class SdlHostTestAccess;
    using WaitObserver = void (*)(double seconds);
    static inline std::atomic<WaitObserver> s_waitObserver { nullptr };

    // Waits at most `seconds` for an event; false when none came (the time is up, or wake()).
    [[nodiscard]] bool waitForEvent(SDL_Event& event, double seconds);
    void handle(const SDL_Event& event);
    // Once the window manager has told the frame's size: the frame and the window moved into the
    // usable area, the window made smaller where the area cannot hold them (see above).
    void fitFrameOnDisplay();
    // With ULVENKA_HOST_TRACE set, the input events as SDL delivers them, on stderr.
    void trace(const SDL_Event& event) const;
    void handleKey(const SDL_Event& event);
    // Draws a frame and shows it; false when its drawing failed (nothing new is shown then).
    [[nodiscard]] bool present();
    void updateWindowSize();
    // The window's size changed (the user, the desktop, or a turn): the scale follows it;
    // `byUser` also brings the window back to the picture's shape.
    void windowResized(bool byUser);
    // Draws from now on at `scale`: the screen's scale, and a frame image and texture of its size.
    void useScale(double scale);
    // Lets go of the frame image over the texture's pixels (before the texture goes).
    void dropFrameContext();
    // Where the picture stands in the window's output (pixels), and at what scale.
    struct Placement {
        double scale { 1 };
        double x { 0 };
        double y { 0 };
    };
    [[nodiscard]] Placement placement(double outputWidth, double outputHeight) const;
    [[nodiscard]] cg::Point screenPointForWindowPixel(int x, int y) const;
    // The finger leaves without finishing (focus lost, home button): its touch is cancelled.
    void cancelFinger();
    void toggleBackground();

    SDL_Window* m_window { nullptr };
    SDL_Renderer* m_renderer { nullptr };
    SDL_Texture* m_texture { nullptr };
    // On X11: the X server's connection, and the eventfd that wake() writes. Elsewhere -1, and
    // wake() pushes an SDL event of m_wakeEvent's type instead.
    int m_displayFd { -1 };
    int m_wakeFd { -1 };
    std::uint32_t m_wakeEvent { 0 };
    // A wake event is in SDL's queue and not yet looked at (any thread sets it; run() clears it).
    std::atomic<bool> m_wakePending { false };
    // The scale was asked for (--scale): fitting the frame on the display moves the window only.
    bool m_scaleAsked { false };
    // The window manager has not yet told the frame's size (with none, it never does).
    bool m_framePending { true };
    bool m_quit { false };
    bool m_trace { false };
    bool m_touching { false };
    bool m_landscape { false };
    double m_lastPresent { -1 };
    bool m_reportStartup { false };
    bool m_presentedOnce { false };
    bool m_softwareRenderer { false };
    // The user resized the window to another scale than the one it opened at: run() remembers
    // the scale at its end.
    bool m_sizeGivenByUser { false };
    // Pixels per point, the screen's scale while the window runs, and the one it opened at.
    double m_scale { 2 };
    double m_startScale { 2 };
    // The frame the application draws into: an image over the streaming texture's own pixels
    // (m_framePixels, while it is locked), so that a frame at scale 4 is one picture of 9.4 MiB
    // in our memory, not a picture and its copy. Both of the portrait screen at m_scale: made at
    // the first present after a change of scale, and the image again after a frame that fails
    // to draw or a lock that hands out other pixels. The image never outlives the texture.
    _cairo_surface* m_frameSurface { nullptr };
    std::shared_ptr<cg::Context> m_frameContext;
    void* m_framePixels { nullptr };
    // The window size the last correction of shape started from: a desktop that refuses the
    // corrected size is not asked again for the same one.
    std::optional<std::pair<int, int>> m_correctedFrom;

    // The one finger: where it is and whether the mouse holds it down.
    cg::Point m_fingerPoint;
};

} // namespace host
