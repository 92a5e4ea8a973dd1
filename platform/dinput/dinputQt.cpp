// Qt windows as DirectInput sees them: a device bound to a window handle
// reads the keys and the mouse of that window's widgets. One application
// event filter routes the events; it never consumes any.
#include "dinput.h"
#include "dinputInternal.h"

#include <QApplication>
#include <QCursor>
#include <QEnterEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>

#include <optional>
#include <vector>

namespace dinput::detail {
namespace {

class QtWindowLink final : public WindowLink {
public:
    // Binds one handle to either a widget or a QWindow; findQtWindow passes a window only when no
    // widget matched, so at most one of the two pointers is set.
    QtWindowLink(HWND handle, QWidget* widget, QWindow* window)
        : handle_(handle), widget_(widget), window_(window)
    {
    }

    HWND handle() const { return handle_; }
    // Both pointers are QPointers and go null when their object is destroyed, so a link whose
    // widget or window is gone reads as dead, and findQtWindow drops it on its next call.
    bool alive() const { return widget_ || window_; }

    // A widget link asks the widget's top-level window; a window link asks the QWindow, and false
    // once it is destroyed.
    bool isActive() const override
    {
        if (widget_) {
            return widget_->isActiveWindow();
        }
        return window_ && window_->isActive();
    }
    // The count only grows: noteDeactivation bumps it each time the event filter sees this link's
    // top-level window lose activation.
    unsigned deactivations() const override { return deactivations_; }
    bool cursorClientPos(LONG* x, LONG* y, LONG* width, LONG* height) const override;

    // The receiver is this window or one of its widgets.
    bool contains(const QObject* receiver) const
    {
        // For a widget link, the widget itself or any descendant widget matches, and a receiver
        // that is not a QWidget never does. A window link matches only the QWindow object itself.
        if (widget_) {
            const QWidget* w = qobject_cast<const QWidget*>(receiver);
            return w && (w == widget_ || widget_->isAncestorOf(w));
        }
        return window_ && receiver == window_;
    }
    // The receiver is the top-level window whose activation counts.
    bool isTopLevel(const QObject* receiver) const
    {
        // widget_->window() is the top-level widget containing widget_, so a deactivation
        // delivered only to a child widget is not counted.
        if (widget_) {
            return receiver == widget_->window();
        }
        return window_ && receiver == window_;
    }
    bool isWidget() const { return widget_ != nullptr; }
    void noteDeactivation() { ++deactivations_; }

private:
    HWND handle_;
    QPointer<QWidget> widget_;
    QPointer<QWindow> window_;
    unsigned deactivations_ = 0;
};

// One instance is created lazily by installFilter and parented to the application; it turns events
// of linked windows into feedKey, feedMouseMotion, feedMouseButton and feedMouseWheel calls.
class InputEventFilter final : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject* receiver, QEvent* event) override;

    // Last global pointer position taken from a mouse or Enter event of a linked window; while
    // empty, cursorClientPos falls back to QCursor::pos().
    std::optional<QPoint> cursorGlobal;

private:
    void handleKey(const QKeyEvent* key);
    void handleMouse(const QMouseEvent* mouse);
    void handleWheel(const QObject* receiver, const QWheelEvent* wheel);

    // What a window-system wheel event looked like when it was counted. Qt
    // passes the same object up to the receiver's parents, one at a time,
    // no longer spontaneous: a step of that is the same object with the same
    // contents, offered to the next parent. The address alone is no identity:
    // a later event may be built where an earlier one was.
    struct CountedWheel {
        const QEvent* event = nullptr;
        QPointer<QObject> nextReceiver;
        quint64 timestamp = 0;
        QPointF globalPosition;
        QPoint angleDelta;
        QPoint pixelDelta;
        Qt::ScrollPhase phase = Qt::NoScrollPhase;
        const QInputDevice* device = nullptr;

        bool isStepOf(const QObject* receiver, const QWheelEvent* wheel) const;
    };

    // Empty until the first mouse or Enter event, so the first mouse event only records a position
    // and feeds no motion.
    std::optional<QPoint> lastMotionPos_;
    // Set only for spontaneous wheel events, and reset by every wheel event that is not a step of
    // the recorded one.
    std::optional<CountedWheel> countedWheel_;
};

// Holds weak references only: the shared_ptr returned by findQtWindow owns each link, and an entry
// expires once every holder has let go.
std::vector<std::weak_ptr<QtWindowLink>>& links()
{
    static std::vector<std::weak_ptr<QtWindowLink>> all;
    return all;
}

QPointer<InputEventFilter>& filter()
{
    // A QPointer, so it reads null once the application that parents the filter is destroyed, and
    // installFilter will then build a new one.
    static QPointer<InputEventFilter> instance;
    return instance;
}

// The check keeps one filter per application, however many links findQtWindow creates.
void installFilter()
{
    if (!filter()) {
        filter() = new InputEventFilter(QCoreApplication::instance());
        QCoreApplication::instance()->installEventFilter(filter());
    }
}

bool QtWindowLink::cursorClientPos(LONG* x, LONG* y, LONG* width, LONG* height) const
{
    // Prefers the position seen in events, which follows the events Qt delivered, over a live
    // query of the system cursor.
    const QPoint global = (filter() && filter()->cursorGlobal) ? *filter()->cursorGlobal : QCursor::pos();
    QPoint local;
    QSize size;
    if (widget_) {
        // mapFromGlobal gives client coordinates with no clamping, so a pointer outside the widget
        // yields negative values or values past its size.
        local = widget_->mapFromGlobal(global);
        size = widget_->size();
    } else if (window_) {
        local = window_->mapFromGlobal(global);
        size = window_->size();
    } else {
        return false;
    }
    *x = local.x();
    *y = local.y();
    *width = size.width();
    *height = size.height();
    return true;
}

// Buttons outside the five listed, including Qt::NoButton as carried by move events, give -1.
int mouseButtonIndex(Qt::MouseButton button)
{
    switch (button) {
    case Qt::LeftButton: return 0;
    case Qt::RightButton: return 1;
    case Qt::MiddleButton: return 2;
    case Qt::BackButton: return 3;
    case Qt::ForwardButton: return 4;
    default: return -1;
    }
}

// Cheap early-out so eventFilter scans links only for these types.
bool isInputEvent(QEvent::Type type)
{
    switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::Enter:
    case QEvent::WindowDeactivate:
    case QEvent::FocusOut:
        return true;
    default:
        return false;
    }
}

bool InputEventFilter::eventFilter(QObject* receiver, QEvent* event)
{
    if (!isInputEvent(event->type())) {
        return false;
    }
    std::shared_ptr<QtWindowLink> target;
    // Every live link is visited, even after a target is found, so each link whose top-level
    // window is deactivated notes it; the target is the first link containing the receiver.
    for (const std::weak_ptr<QtWindowLink>& weak : links()) {
        const std::shared_ptr<QtWindowLink> link = weak.lock();
        if (!link) {
            continue;
        }
        // Losing activation loses the keys: releases happen while away.
        const bool deactivation = event->type() == QEvent::WindowDeactivate ||
                                  (event->type() == QEvent::FocusOut && !link->isWidget());
        if (deactivation && link->isTopLevel(receiver)) {
            link->noteDeactivation();
            releaseAllKeysAndButtons();
        }
        if (!target && link->contains(receiver)) {
            target = link;
        }
    }
    // Events of windows no link knows pass by untouched, but a deactivation has already been noted
    // above.
    if (!target) {
        return false;
    }
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        handleKey(static_cast<const QKeyEvent*>(event));
        break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove:
        handleMouse(static_cast<const QMouseEvent*>(event));
        break;
    case QEvent::Wheel:
        handleWheel(receiver, static_cast<const QWheelEvent*>(event));
        break;
    // Resetting the last position here means the first move after re-entry measures from the entry
    // point, not from where the pointer left.
    case QEvent::Enter: {
        // The pointer may come back elsewhere: that jump is no movement.
        const QPoint global = static_cast<const QEnterEvent*>(event)->globalPosition().toPoint();
        lastMotionPos_ = global;
        cursorGlobal = global;
        break;
    }
    default:
        break;
    }
    // Always false: the application still receives every event.
    return false;
}

void InputEventFilter::handleKey(const QKeyEvent* key)
{
    // Auto-repeat sends release/press pairs while the key stays down.
    if (key->isAutoRepeat()) {
        return;
    }
    // The native scan code is tried first; 0 means no mapping, so the Qt key and its keypad flag
    // decide, e.g. Key_Left with the flag gives DIK_NUMPAD4.
    BYTE dik = dikFromX11KeyCode(key->nativeScanCode());
    if (dik == 0) {
        dik = dikFromQtKey(key->key(), key->modifiers().testFlag(Qt::KeypadModifier));
    }
    feedKey(dik, key->type() == QEvent::KeyPress);
}

void InputEventFilter::handleMouse(const QMouseEvent* mouse)
{
    // Movement comes from global positions, so the same event seen again
    // while it propagates to a parent widget moves nothing.
    const QPoint global = mouse->globalPosition().toPoint();
    if (lastMotionPos_) {
        // E.g. last position (100,100) and an event at (103,96) feed (3,-4); the same event
        // offered to a parent again feeds (0,0).
        feedMouseMotion(global.x() - lastMotionPos_->x(), global.y() - lastMotionPos_->y());
    }
    lastMotionPos_ = global;
    cursorGlobal = global;

    // A double click is fed as another press; a move feeds no button.
    const int button = mouseButtonIndex(mouse->button());
    if (mouse->type() == QEvent::MouseButtonRelease) {
        feedMouseButton(button, false);
    } else if (mouse->type() != QEvent::MouseMove) {
        feedMouseButton(button, true);
    }
}

bool InputEventFilter::CountedWheel::isStepOf(const QObject* receiver, const QWheelEvent* wheel) const
{
    // Every recorded field must match and the receiver must be the expected parent; a freshly
    // built event at the same address with other contents is therefore counted anew.
    return !wheel->spontaneous() && wheel == event && nextReceiver && receiver == nextReceiver &&
           wheel->timestamp() == timestamp && wheel->globalPosition() == globalPosition &&
           wheel->angleDelta() == angleDelta && wheel->pixelDelta() == pixelDelta && wheel->phase() == phase &&
           wheel->device() == device;
}

QObject* parentWidgetOf(const QObject* receiver)
{
    const QWidget* widget = qobject_cast<const QWidget*>(receiver);
    // Non-widget receivers such as a QWindow have no next step, so their wheel events are never
    // matched as propagated.
    return widget ? widget->parentWidget() : nullptr;
}

void InputEventFilter::handleWheel(const QObject* receiver, const QWheelEvent* wheel)
{
    // A spontaneous wheel event that a widget ignores may go on to its
    // parents: count it once.
    if (countedWheel_ && countedWheel_->isStepOf(receiver, wheel)) {
        // A propagated step is not fed again; only the expected receiver moves one parent up.
        countedWheel_->nextReceiver = parentWidgetOf(receiver);
        return;
    }
    countedWheel_.reset();
    // Non-spontaneous wheel events that are not steps are still fed, but they are not recorded.
    if (wheel->spontaneous()) {
        countedWheel_ = CountedWheel{.event = wheel,
                                     .nextReceiver = parentWidgetOf(receiver),
                                     .timestamp = wheel->timestamp(),
                                     .globalPosition = wheel->globalPosition(),
                                     .angleDelta = wheel->angleDelta(),
                                     .pixelDelta = wheel->pixelDelta(),
                                     .phase = wheel->phase(),
                                     .device = wheel->device()};
    }
    // Only the vertical angle delta is fed; horizontal scrolling and pixel deltas are dropped.
    feedMouseWheel(wheel->angleDelta().y());
}

QWidget* widgetOf(HWND handle)
{
    // QWidget::find needs a QApplication; under a plain QGuiApplication the handle can only name a
    // QWindow.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        return nullptr;
    }
    return QWidget::find(static_cast<WId>(handle));
}

QWindow* windowOf(HWND handle)
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        return nullptr;
    }
    for (QWindow* window : QGuiApplication::allWindows()) {
        // handle() is checked first because winId() on a QWindow creates its platform window when
        // none exists yet.
        if (window->handle() && window->winId() == static_cast<WId>(handle)) {
            return window;
        }
    }
    return nullptr;
}

}  // namespace

// Returns the existing link for a handle when there is one, else creates a link, preferring a
// widget over a QWindow, and installs the event filter on first success; unknown handles give
// nullptr.
std::shared_ptr<WindowLink> findQtWindow(HWND handle)
{
    // Pruning first keeps dead links from matching a handle that a new window may now reuse.
    std::erase_if(links(), [](const std::weak_ptr<QtWindowLink>& weak) {
        const std::shared_ptr<QtWindowLink> link = weak.lock();
        return !link || !link->alive();
    });
    for (const std::weak_ptr<QtWindowLink>& weak : links()) {
        std::shared_ptr<QtWindowLink> link = weak.lock();
        if (link && link->handle() == handle) {
            return link;
        }
    }
    QWidget* widget = widgetOf(handle);
    QWindow* window = widget ? nullptr : windowOf(handle);
    if (!widget && !window) {
        return nullptr;
    }
    auto link = std::make_shared<QtWindowLink>(handle, widget, window);
    links().push_back(link);
    installFilter();
    return link;
}

}  // namespace dinput::detail
