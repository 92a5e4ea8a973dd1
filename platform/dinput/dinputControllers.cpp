// Game controllers: SDL2 joysticks, or the fakes of the tests.
#include "dinput.h"
#include "dinputFake.h"
#include "dinputInternal.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

namespace dinput::detail {
namespace {

// Instance GUIDs of controllers: Data1 holds the backend's device number;
// the rest marks the GUID as one of ours.
GUID instanceGuid(std::uint32_t id, WORD kind)
{
    // Data2 carries the backend kind, so each backend's open() can reject GUIDs issued by the
    // other one. Data1 is the SDL instance id or the fake's plug number, converted to 32 bits. For
    // example, fake controller 3 gets Data1 3 and Data2 kFakeKind.
    return GUID{id, kind, 0x11CF, {'d', 'i', 'n', 'p', 'u', 't', 0, 0}};
}
// Compared against Data2 in SdlBackend::open. It must differ from kFakeKind, or the two backends
// would accept each other's GUIDs.
constexpr WORD kSdlKind = 0x5D12;
constexpr WORD kFakeKind = 0xFA4E;

// ---- SDL --------------------------------------------------------------------

class SdlController final : public Controller {
public:
    // Takes ownership of a joystick that is already open, and the destructor closes it. Each
    // SdlController must therefore wrap its own SDL_JoystickOpen result.
    explicit SdlController(SDL_Joystick* joystick) : joystick_(joystick) {}
    ~SdlController() override { SDL_JoystickClose(joystick_); }

    bool attached() const override { return SDL_JoystickGetAttached(joystick_) == SDL_TRUE; }
    // SDL answers a negative count on error. Clamping to zero makes a failing device look like one
    // with no axes, so callers never get a negative size.
    int axisCount() const override { return std::max(SDL_JoystickNumAxes(joystick_), 0); }
    int buttonCount() const override { return std::max(SDL_JoystickNumButtons(joystick_), 0); }
    int hatCount() const override { return std::max(SDL_JoystickNumHats(joystick_), 0); }
    // The raw SDL axis value, already within the -32768..32767 range that Controller::axis
    // promises.
    int axis(int index) const override { return SDL_JoystickGetAxis(joystick_, index); }
    bool button(int index) const override { return SDL_JoystickGetButton(joystick_, index) != 0; }
    // SDL hat values use the same bits as fake::HAT_*, so they are passed through unchanged.
    BYTE hat(int index) const override { return SDL_JoystickGetHat(joystick_, index); }

private:
    SDL_Joystick* joystick_;
};

class SdlBackend final : public ControllerBackend {
public:
    SdlBackend()
    {
        // There is no SDL window: the layer itself keeps to the foreground.
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        // If the joystick subsystem fails to start, started_ stays false and every method below
        // behaves as if no controller exists.
        started_ = SDL_InitSubSystem(SDL_INIT_JOYSTICK) == 0;
        if (started_) {
            // States are read with SDL_JoystickUpdate; nobody drains events.
            SDL_JoystickEventState(SDL_IGNORE);
        }
    }
    // Quits only a subsystem it actually started. SDL counts init and quit calls per subsystem, so
    // an unmatched quit could shut joysticks down for other code.
    ~SdlBackend() override
    {
        if (started_) {
            SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
        }
    }

    void refresh() override
    {
        if (started_) {
            // Events are ignored, so this call is what pulls new axis, button and hat values into
            // the open joysticks.
            SDL_JoystickUpdate();
        }
    }

    std::vector<ControllerEntry> list() override
    {
        std::vector<ControllerEntry> entries;
        if (!started_) {
            return entries;
        }
        SDL_JoystickUpdate();
        const int count = SDL_NumJoysticks();
        for (int i = 0; i < count; ++i) {
            ControllerEntry entry;
            // The instance id stays with a device while it is plugged, but the index i can shift.
            // That is why open() searches for the id rather than keeping i.
            entry.instance = instanceGuid(static_cast<std::uint32_t>(SDL_JoystickGetDeviceInstanceID(i)), kSdlKind);
            const SDL_JoystickGUID product = SDL_JoystickGetDeviceGUID(i);
            static_assert(sizeof(product.data) == sizeof(GUID));
            // Copies the product GUID byte for byte. The static_assert guarantees both sides have
            // the same size, so the copy neither overruns nor leaves bytes unset.
            std::memcpy(&entry.product, product.data, sizeof(GUID));
            const char* name = SDL_JoystickNameForIndex(i);
            // SDL may answer null for a name, and the fallback keeps entry.name non-empty.
            entry.name = name ? name : "Joystick";
            entries.push_back(entry);
        }
        return entries;
    }

    std::unique_ptr<Controller> open(const GUID& instance) override
    {
        // Fake GUIDs and foreign GUIDs are refused before any device is touched.
        if (!started_ || instance.Data2 != kSdlKind) {
            return nullptr;
        }
        const int count = SDL_NumJoysticks();
        for (int i = 0; i < count; ++i) {
            // Maps the instance id back to the current device index. A device unplugged since
            // list() is simply not found, and open() answers null.
            if (static_cast<std::uint32_t>(SDL_JoystickGetDeviceInstanceID(i)) == instance.Data1) {
                SDL_Joystick* joystick = SDL_JoystickOpen(i);
                // A failed SDL_JoystickOpen also yields null, so callers see a single failure
                // case.
                return joystick ? std::make_unique<SdlController>(joystick) : nullptr;
            }
        }
        return nullptr;
    }

private:
    bool started_ = false;
};

// ---- Fakes ------------------------------------------------------------------

struct FakeState {
    // Holds the counts after clamping; the vectors below are sized from them.
    fake::ControllerSetup setup;
    std::string name;
    // Shared by the backend's map and every FakeController opened on it, so unplugging is seen by
    // devices that are already open.
    bool attached = true;
    std::vector<int> axes;
    std::vector<bool> buttons;
    std::vector<BYTE> hats;
};

class FakeController final : public Controller {
public:
    // Shares the state, so values written by fake::setAxis and the other setters reach already
    // opened devices at once.
    explicit FakeController(std::shared_ptr<FakeState> state) : state_(std::move(state)) {}

    bool attached() const override { return state_->attached; }
    int axisCount() const override { return state_->setup.axes; }
    int buttonCount() const override { return state_->setup.buttons; }
    int hatCount() const override { return state_->setup.hats; }
    int axis(int index) const override { return state_->axes[index]; }
    bool button(int index) const override { return state_->buttons[index]; }
    BYTE hat(int index) const override { return state_->hats[index]; }
    bool capabilitiesFail() const override { return state_->setup.capabilitiesFail; }
    bool refusesRange(int axis) const override
    {
        // A negative setting turns refusal off. With refuseRangeFromAxis 2, axes 0 and 1 accept a
        // range, while axis 2 and every later axis refuse it.
        return state_->setup.refuseRangeFromAxis >= 0 && axis >= state_->setup.refuseRangeFromAxis;
    }
    bool refusesDataFormat() const override { return state_->setup.refuseDataFormat; }

private:
    std::shared_ptr<FakeState> state_;
};

class FakeBackend final : public ControllerBackend {
public:
    // Fake values are written straight into FakeState, so there is nothing to read here.
    void refresh() override {}

    std::vector<ControllerEntry> list() override
    {
        std::vector<ControllerEntry> entries;
        // The map is ordered by plug number and numbers only grow, so controllers are listed in
        // plug order. Unplugged ones stay in the map but are skipped.
        for (const auto& [number, state] : controllers_) {
            if (state->attached) {
                // The plug number serves as both the instance and the product GUID, so no two
                // fakes share a product.
                entries.push_back({instanceGuid(static_cast<std::uint32_t>(number), kFakeKind),
                                   instanceGuid(static_cast<std::uint32_t>(number), kFakeKind), state->name});
            }
        }
        return entries;
    }

    std::unique_ptr<Controller> open(const GUID& instance) override
    {
        if (instance.Data2 != kFakeKind) {
            return nullptr;
        }
        // Data1 turns back into the plug number. An unplugged controller cannot be reopened, even
        // though its state remains.
        const auto found = controllers_.find(static_cast<int>(instance.Data1));
        if (found == controllers_.end() || !found->second->attached) {
            return nullptr;
        }
        return std::make_unique<FakeController>(found->second);
    }

    int plug(const fake::ControllerSetup& setup)
    {
        auto state = std::make_shared<FakeState>();
        state->setup = setup;
        // Negative counts become zero so that the vectors below can be sized from them.
        state->setup.axes = std::max(setup.axes, 0);
        state->setup.buttons = std::max(setup.buttons, 0);
        state->setup.hats = std::max(setup.hats, 0);
        state->name = setup.name ? setup.name : "";
        // A newly plugged controller starts with axes at 0, buttons up and hats centered.
        state->axes.assign(state->setup.axes, 0);
        state->buttons.assign(state->setup.buttons, false);
        state->hats.assign(state->setup.hats, fake::HAT_CENTERED);
        // Numbers start at 1 and are never reused, not even after clear(), so a stale number from
        // an earlier test finds nothing.
        const int number = next_++;
        controllers_[number] = state;
        return number;
    }

    // The raw pointer stays valid until clear() drops the map entry.
    FakeState* find(int number)
    {
        const auto found = controllers_.find(number);
        return found == controllers_.end() ? nullptr : found->second.get();
    }

    void clear()
    {
        // The flags are set before the map is emptied, because open FakeControllers keep the state
        // alive through their shared_ptr and must see it unplugged.
        for (auto& [number, state] : controllers_) {
            state->attached = false;  // devices still open see it unplugged
        }
        controllers_.clear();
    }

private:
    std::map<int, std::shared_ptr<FakeState>> controllers_;
    int next_ = 1;
};

FakeBackend& fakes()
{
    static FakeBackend backend;
    return backend;
}

struct BackendState {
    bool useFakes = false;
    bool createFails = false;
    // Counts startControllers calls not yet matched by stopControllers; sdl is only set while this
    // is above zero.
    int users = 0;
    std::unique_ptr<ControllerBackend> sdl;
};

BackendState& backendState()
{
    static BackendState state;
    return state;
}

class NoControllers final : public ControllerBackend {
public:
    void refresh() override {}
    std::vector<ControllerEntry> list() override { return {}; }
    std::unique_ptr<Controller> open(const GUID&) override { return nullptr; }
};

}  // namespace

bool creationFails() { return backendState().createFails; }

ControllerBackend& controllers()
{
    BackendState& state = backendState();
    // Fakes take precedence whenever useFakes is set, even while an SDL backend is running.
    if (state.useFakes) {
        return fakes();
    }
    if (state.sdl) {
        return *state.sdl;
    }
    // Without a started SDL backend, a shared empty backend is returned, so callers always get a
    // usable reference.
    static NoControllers none;
    return none;
}

void startControllers()
{
    BackendState& state = backendState();
    // Only the first user creates the SDL backend, and only if fakes are off at that moment.
    // Switching fakes off later leaves NoControllers until the count falls to zero and starts
    // again.
    if (state.users++ == 0 && !state.useFakes) {
        state.sdl = std::make_unique<SdlBackend>();
    }
}

void stopControllers()
{
    BackendState& state = backendState();
    // Extra stops at zero are ignored, so the count cannot go negative. The last stop destroys the
    // backend, which closes SDL's joystick subsystem.
    if (state.users > 0 && --state.users == 0) {
        state.sdl.reset();
    }
}

}  // namespace dinput::detail

namespace dinput::fake {

void useFakeControllers(bool on) { detail::backendState().useFakes = on; }

int plugController(const ControllerSetup& setup) { return detail::fakes().plug(setup); }

void unplugController(int controller)
{
    // The state stays in the map, so setters on this number still take effect; the number is not
    // reused.
    if (detail::FakeState* state = detail::fakes().find(controller)) {
        state->attached = false;
    }
}

void setAxis(int controller, int axis, int raw)
{
    detail::FakeState* state = detail::fakes().find(controller);
    if (state && axis >= 0 && axis < static_cast<int>(state->axes.size())) {
        // Out-of-range values are clamped, so 40000 becomes 32767. Unknown controllers and bad
        // indexes are ignored.
        state->axes[axis] = std::clamp(raw, -32768, 32767);
    }
}

void setButton(int controller, int button, bool down)
{
    detail::FakeState* state = detail::fakes().find(controller);
    if (state && button >= 0 && button < static_cast<int>(state->buttons.size())) {
        state->buttons[button] = down;
    }
}

void setHat(int controller, int hat, BYTE bits)
{
    detail::FakeState* state = detail::fakes().find(controller);
    if (state && hat >= 0 && hat < static_cast<int>(state->hats.size())) {
        state->hats[hat] = bits;
    }
}

int rawAxisFor(LONG value, LONG min, LONG max)
{
    // The inverse of the layer's scaling, rounded to nearest.
    const double t = (static_cast<double>(value) - min) / (static_cast<double>(max) - min);
    // Worked through with min -100 and max 100: value 0 gives t 0.5, lround(32767.5) is 32768, and
    // minus 32768 gives 0. Value 100 gives 65535 - 32768 = 32767, and value -100 gives -32768.
    const long raw = std::lround(t * 65535.0) - 32768;
    // Values outside min..max put t outside 0..1, and the result is clamped to the raw range.
    return static_cast<int>(std::clamp(raw, -32768L, 32767L));
}

void setCreateFails(bool fail) { detail::backendState().createFails = fail; }

void reset()
{
    // Clears only the fakes and the flags. The user count and any running SDL backend are left as
    // they are.
    detail::fakes().clear();
    detail::clearFakeWindows();
    releaseAllKeysAndButtons();
    // With fakes off, controllers() returns the SDL backend again if one is running.
    detail::backendState().useFakes = false;
    detail::backendState().createFails = false;
}

}  // namespace dinput::fake
