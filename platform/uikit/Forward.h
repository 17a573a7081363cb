/*
 * Declares the toolkit's types by name alone, so that headers can use pointers and references to
 * them without including each other's definitions.
 */
#pragma once

namespace ui {

class Application;
class ApplicationDelegate;
class Animator;
class Compositor;
class Control;
class Device;
class Event;
class EventInjector;
class GradientLayer;
class InputViewHost;
class Layer;
class Responder;
class Screen;
class StatusBar;
class Pasteboard;
class PickerView;
class SystemKeyboard;
class SystemSound;
class TextInput;
class TiledBacking;
class Touch;
class View;
class Window;
struct KeyboardInfo;
struct Transition;

} // namespace ui
