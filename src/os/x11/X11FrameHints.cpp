/*
 * Asks an X11 window manager to shape a window's frame, and sets a window's client size, through
 * the XCB connection that Qt's X11 interface exposes. hintsFor turns a FrameKind into the five
 * 32-bit words of the _MOTIF_WM_HINTS property, and askFrameFunctions writes them on the window;
 * askClientSize sends a configure request for width and height. Both find the connection through
 * x11Connection. They do nothing, or return false, when the platform is not X11 or the QWindow has
 * no native window yet, so they only take effect once the window has been created.
 */
#include "os/FrameHints.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <QGuiApplication>
#include <QSize>
#include <QWindow>
#include <xcb/xcb.h>

namespace tobrik {

namespace {

// The Motif hints, which most X11 window managers read for the frame's functions and buttons.
struct MotifHints {
    enum : std::uint32_t { Functions = 1, Decorations = 2 };
    enum : std::uint32_t { Resize = 2, Move = 4, Minimize = 8, Maximize = 16, Close = 32 };
    enum : std::uint32_t {
        Border = 2,
        Title = 8,
        Menu = 16,
        MinimizeButton = 32,
        MaximizeButton = 64
    };
    // Both flag bits are set, which marks the functions and the decorations words as filled in.
    std::uint32_t flags = Functions | Decorations;
    std::uint32_t functions = 0;
    std::uint32_t decorations = 0;
    std::uint32_t inputMode = 0;
    std::uint32_t status = 0;
};

// A FrameKind that the switch does not name leaves both words at zero, with the flags still set.
MotifHints hintsFor(FrameKind kind) {
    MotifHints h;
    switch (kind) {
    case FrameKind::MainWindow:
        // No border: it would offer grips to drag.
        h.functions = h.Resize | h.Move | h.Minimize | h.Maximize | h.Close;
        h.decorations = h.Title | h.Menu | h.MinimizeButton | h.MaximizeButton;
        break;
    case FrameKind::ModalBox:
        h.functions = h.Move | h.Close;
        h.decorations = h.Border | h.Title | h.Menu;
        break;
    }
    return h;
}

// The X connection, or null off X11 or before the window has a native window.
xcb_connection_t* x11Connection(QWindow* window) {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!window || !window->handle() || !x11)
        return nullptr;
    return x11->connection();
}

} // namespace

void askFrameFunctions(QWindow* window, FrameKind kind) {
    xcb_connection_t* c = x11Connection(window);
    if (!c)
        return;
    static constexpr char kName[] = "_MOTIF_WM_HINTS";
    // Passing 0 for only_if_exists interns the atom even if the server does not know it yet. XCB
    // mallocs the reply, so the unique_ptr frees it with std::free.
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof kName - 1, kName), nullptr),
        &std::free);
    if (!atom)
        return;
    const MotifHints hints = hintsFor(kind);
    // The property is sent as five 32-bit items read straight from the struct, so MotifHints must
    // stay exactly five uint32_t fields in this order.
    static_assert(sizeof hints == 5 * sizeof(std::uint32_t));
    // The atom serves as both the property's name and its type.
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, xcb_window_t(window->winId()), atom->atom,
                        atom->atom, 32, 5, &hints);
    // Without the flush the request can stay in XCB's output buffer until something else flushes
    // it.
    xcb_flush(c);
}

bool askClientSize(QWindow* window, const QSize& size) {
    xcb_connection_t* c = x11Connection(window);
    if (!c)
        return false;
    // The values must follow the order of the mask bits: width before height.
    const std::uint32_t values[] = {std::uint32_t(size.width()), std::uint32_t(size.height())};
    xcb_configure_window(c, xcb_window_t(window->winId()),
                         XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
    xcb_flush(c);
    // True only means the request was sent; the window manager may still change the size.
    return true;
}

} // namespace tobrik
