/*
 * Serves the editor to an LV2 host through the C descriptor at the end. Instantiation reads the
 * host's features, takes the running instance's editor or makes one, opens the window shell and
 * returns an object that the later C calls receive as their handle. Knob edits leave as port
 * writes, and the host's values come in as port events. With instance access both are recorded in
 * one shared Lv2HeldValues, which each idle call brings up to date before it runs a frame; without
 * it both set the UI's own parameters.
 */
#include "editor/shell/display_scale.h"
#include "editor/shell/window_shell.h"
#include "host/log.h"
#include "host/lv2/lv2_held_values.h"
#include "host/lv2/lv2_instance.h"
#include "host/lv2/lv2_ports.h"
#include "identity.h"

#include <lv2/atom/atom.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/options/options.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

namespace veltrane {
namespace {

// Walks the host's list up to its null entry. A feature may be offered with null data, which the
// result alone cannot tell from a missing one; `present` is set only when the feature was found.
const void* feature_data(const LV2_Feature* const* features, const char* uri, bool* present = nullptr) noexcept {
    for (const LV2_Feature* const* f = features; f != nullptr && *f != nullptr; ++f) {
        if ((*f)->URI != nullptr && std::strcmp((*f)->URI, uri) == 0) {
            if (present != nullptr) {
                *present = true;
            }
            return (*f)->data;
        }
    }
    return nullptr;
}

// The host's ui:scaleFactor among the options it gives the UI (an instance
// option of type atom:Float), if it gives one that the editor takes. Needs the
// host's URID map to read the keys.
std::optional<float> host_scale_factor(const LV2_Feature* const* features) noexcept {
    const auto* map = static_cast<const LV2_URID_Map*>(feature_data(features, LV2_URID__map));
    const auto* options = static_cast<const LV2_Options_Option*>(feature_data(features, LV2_OPTIONS__options));
    if (map == nullptr || map->map == nullptr || options == nullptr) {
        return std::nullopt;
    }
    const LV2_URID scale_key = map->map(map->handle, LV2_UI__scaleFactor);
    const LV2_URID float_type = map->map(map->handle, LV2_ATOM__Float);
    // The array ends at an entry with key 0 and a null value; one of the two alone does not end
    // the walk.
    for (const LV2_Options_Option* o = options; o->key != 0 || o->value != nullptr; ++o) {
        if (o->context == LV2_OPTIONS_INSTANCE && o->key == scale_key && o->type == float_type &&
            o->size == sizeof(float) && o->value != nullptr) {
            float scale = 0.0f;
            // Copied rather than dereferenced, as the option's pointer is untyped and promises no
            // float alignment.
            std::memcpy(&scale, o->value, sizeof scale);
            const std::optional<float> valid = valid_display_scale(scale);
            if (!valid) {
                log::warn("LV2 host gave the editor an unusable scale factor " + std::to_string(scale) + "; ignored");
            }
            // The first matching option decides, even when its value was refused.
            return valid;
        }
    }
    return std::nullopt;
}

// Finds a parameter by address, so it must belong to this very `params`; one from another copy
// gives nullopt. The position found is the control index, to which first_control_port is added for
// the LV2 port.
std::optional<std::uint32_t> control_index(VeltraneParams& params, const FloatParameter& param) noexcept {
    const auto list = params.param_list();
    for (std::uint32_t i = 0; i < list.size(); ++i) {
        if (list[i].param == &param) {
            return i;
        }
    }
    return std::nullopt;
}

// The editor's edits as LV2 port writes in the port's unit, framed by the
// host's touch notices when it offers them. Without the running instance the
// UI's own parameter copy takes the value at once, so the knob follows the drag;
// with it, the written value is held for the editor to show until the
// instance's parameter takes a value. [main-thread]
class Lv2EditHandle final : public ParamEditHandle {
public:
    // `held`: null without instance access.
    Lv2EditHandle(std::shared_ptr<VeltraneParams> params, LV2UI_Write_Function write, LV2UI_Controller controller,
                  const LV2UI_Touch* touch, std::shared_ptr<Lv2HeldValues> held)
        : params_(std::move(params)), write_(write), controller_(controller), touch_(touch), held_(std::move(held)) {}

    void begin_edit(const FloatParameter& param) override { touch(param, true); }

    void set_normalized(const FloatParameter& param, float normalized) override {
        const std::optional<std::uint32_t> control = control_index(*params_, param);
        if (!control) {
            return;
        }
        // A plain value of 0.5 shown as a percentage goes out as 50; the other parameters go out
        // unscaled.
        const float value = param.range().to_plain(normalized) * lv2::port_scale(param);
        // Format 0 is LV2's plain float protocol. Control 1, for example, is written to port 5.
        write_(controller_, lv2::first_control_port + *control, sizeof value, 0, &value);
        // The instance's parameter is not set here, because its run takes the value from the port.
        // hold gets the value in the port's unit and undoes the scaling itself.
        if (held_ != nullptr) {
            held_->hold(*control, value);
        } else {
            params_->param_list()[*control].param->apply_normalized(normalized);
        }
    }

    void end_edit(const FloatParameter& param) override { touch(param, false); }

    std::optional<float> held_normalized(const FloatParameter& param) const override {
        const std::optional<std::uint32_t> control = control_index(*params_, param);
        // nullopt means that no value stands in for the parameter's own.
        return control && held_ != nullptr ? held_->held_normalized(*control) : std::nullopt;
    }

private:
    // The host expects the port number here, not the control index. Without the touch feature the
    // notice is dropped and the edit goes on as bare port writes.
    void touch(const FloatParameter& param, bool grabbed) {
        const std::optional<std::uint32_t> control = control_index(*params_, param);
        if (control && touch_ != nullptr && touch_->touch != nullptr) {
            touch_->touch(touch_->handle, lv2::first_control_port + *control, grabbed);
        }
    }

    std::shared_ptr<VeltraneParams> params_;
    LV2UI_Write_Function write_;
    LV2UI_Controller controller_;
    // Belongs to the host; null when it offers no ui:touch.
    const LV2UI_Touch* touch_;
    // The same object as in Lv2Ui, so the later of an edit and a port notice replaces the earlier.
    std::shared_ptr<Lv2HeldValues> held_;
};

// One LV2 UI: the editor embedded in the host's parent window through the X11
// shell, its frames run from the host's idle calls. With instance access it is
// the running instance's editor, scope and parameters; without, an editor of
// its own whose parameters follow the host's port notices. With instance
// access a port notice is held like the UI's own writes: the host tells the
// value it gives the port, which the instance takes at its next run.
// [main-thread]
class Lv2Ui {
public:
    // `held`: null without instance access.
    Lv2Ui(std::shared_ptr<VeltraneParams> params, std::unique_ptr<WindowShell> shell,
          std::shared_ptr<Lv2HeldValues> held)
        : params_(std::move(params)), shell_(std::move(shell)), held_(std::move(held)) {}

    std::uintptr_t widget() const noexcept { return shell_->native_handle(); }

    void port_event(std::uint32_t port, std::uint32_t size, std::uint32_t format, const void* buffer) noexcept {
        // Only plain floats on ports 4 to 6 pass, so the subtraction below cannot wrap and the
        // control index stays within 0 to 2.
        if (format != 0 || size != sizeof(float) || buffer == nullptr || port < lv2::first_control_port ||
            port >= lv2::port_count) {
            return;
        }
        float value = 0.0f;
        std::memcpy(&value, buffer, sizeof value);
        if (held_ != nullptr) {
            held_->hold(port - lv2::first_control_port, value);
            return;
        }
        FloatParameter& param = *params_->param_list()[port - lv2::first_control_port].param;
        const float normalized = param.range().to_normalized(value / lv2::port_scale(param));
        // hold drops NaN itself; this path has to check before the UI's parameter is set.
        if (!std::isnan(normalized)) {
            param.apply_normalized(normalized);
        }
    }

    int idle() {
        // Done before the frame, so that it no longer shows a held value the parameter has already
        // replaced.
        if (held_ != nullptr) {
            held_->catch_up();
        }
        shell_->tick();
        // Zero tells the host that the UI is still open and that it should keep calling.
        return 0;
    }

private:
    std::shared_ptr<VeltraneParams> params_;
    std::unique_ptr<WindowShell> shell_;
    std::shared_ptr<Lv2HeldValues> held_;
};

// Each refusal returns null before the host is handed anything, and smart pointers release what
// was built so far. The catch-all is needed because an exception leaving this noexcept function
// would end the host's process.
LV2UI_Handle ui_instantiate(const LV2UI_Descriptor*, const char* plugin_uri, const char*,
                            LV2UI_Write_Function write_function, LV2UI_Controller controller, LV2UI_Widget* widget,
                            const LV2_Feature* const* features) noexcept {
    log::setup_from_environment();
    try {
        if (plugin_uri == nullptr || plugin_uri != identity::lv2_uri || write_function == nullptr ||
            widget == nullptr) {
            log::error("LV2 host asked the editor to control " + log::quoted(plugin_uri != nullptr ? plugin_uri : "") +
                       " or gave no write function; not opened");
            return nullptr;
        }
        bool has_parent = false;
        const void* parent = feature_data(features, LV2_UI__parent, &has_parent);
        if (!has_parent) {
            log::error("LV2 host offers no ui:parent; the editor only embeds in a host window");
            return nullptr;
        }

        std::shared_ptr<Editor> editor;
        std::shared_ptr<VeltraneParams> params;
        // A missing feature gives a null handle, for which from_handle returns null, so it takes
        // the same branch as a handle that is not ours.
        Lv2Instance* instance = Lv2Instance::from_handle(
            const_cast<void*>(feature_data(features, LV2_INSTANCE_ACCESS_URI)));
        if (instance != nullptr) {
            editor = instance->editor();
            // Shared ownership keeps the parameters alive for as long as the UI refers to them.
            params = instance->core().shared_params();
        } else {
            log::warn("LV2 host offers no instance access: the editor opens without the live scope and shows "
                      "the values the host reports");
            params = std::make_shared<VeltraneParams>();
            editor = Editor::create(params, channel(1).second, params->editor_state);
        }
        // Tested before the scale is set below, so a refused second UI does not change the scale
        // of the editor already open.
        if (params->editor_state->is_open()) {
            log::warn("LV2 host opened a second editor for one instance; refused");
            return nullptr;
        }

        // Must come before the scale is chosen, as that choice starts from the editor's scale
        // factor.
        if (const std::optional<float> host_scale = host_scale_factor(features)) {
            log::debug("The host's ui:scaleFactor is " + std::to_string(*host_scale));
            editor->set_scale_factor(*host_scale);
        }
        const ParentWindow parent_window{ParentWindow::Kind::x11, reinterpret_cast<std::uintptr_t>(parent)};
        const float scale = chosen_display_scale(editor->scale_factor(), &parent_window);
        const auto* touch = static_cast<const LV2UI_Touch*>(feature_data(features, LV2_UI__touch));
        // Without an instance the UI's own parameters take each value at once, so there is nothing
        // to hold and the pointer stays null. The edit handle and the UI both test for that null
        // to choose their path.
        const std::shared_ptr<Lv2HeldValues> held =
            instance != nullptr ? std::make_shared<Lv2HeldValues>(params) : nullptr;
        std::string error;
        // The shell receives the edit handle here, with its own references to the parameters and
        // held values.
        std::unique_ptr<WindowShell> shell = open_window_shell(
            parent_window, editor->size(), scale, editor,
            std::make_unique<Lv2EditHandle>(params, write_function, controller, touch, held), error);
        if (shell == nullptr) {
            log::warn(error);
            return nullptr;
        }
        // Ownership passes to the host with the returned handle, until ui_cleanup deletes it.
        auto* ui = new Lv2Ui(params, std::move(shell), held);
        *widget = reinterpret_cast<LV2UI_Widget>(ui->widget());

        // Resizing is optional, so its result is ignored. The size is converted with the scale the
        // shell was opened with, so the host's area and the editor's window agree.
        if (const auto* resize = static_cast<const LV2UI_Resize*>(feature_data(features, LV2_UI__resize));
            resize != nullptr && resize->ui_resize != nullptr) {
            const EditorState::Size size = editor->size();
            (void)resize->ui_resize(resize->handle, window_pixels(size.width, scale), window_pixels(size.height, scale));
        }
        return ui;
    } catch (...) {
        return nullptr;
    }
}

// Deleting a null handle does nothing; otherwise the window shell goes with the UI.
void ui_cleanup(LV2UI_Handle handle) noexcept { delete static_cast<Lv2Ui*>(handle); }

void ui_port_event(LV2UI_Handle handle, uint32_t port, uint32_t size, uint32_t format, const void* buffer) noexcept {
    if (handle != nullptr) {
        static_cast<Lv2Ui*>(handle)->port_event(port, size, format, buffer);
    }
}

int ui_idle(LV2UI_Handle handle) noexcept {
    if (handle == nullptr) {
        // Nonzero tells the host that the UI is closed, so it can stop calling.
        return 1;
    }
    try {
        return static_cast<Lv2Ui*>(handle)->idle();
    } catch (...) {
        // A frame that throws is given up, and 0 keeps the idle calls coming for the next one.
        return 0;
    }
}

const LV2UI_Idle_Interface idle_interface = {ui_idle};

// The host finds the idle callback by asking for its URI here. The editor's frames depend on it,
// since ui_idle is what ticks the shell.
const void* ui_extension_data(const char* uri) noexcept {
    if (uri != nullptr && std::strcmp(uri, LV2_UI__idleInterface) == 0) {
        return &idle_interface;
    }
    return nullptr;
}

// The host reads the URI as a C string, so the identity's text must end in a null. The descriptor
// is static because the host keeps the pointer to it.
const LV2UI_Descriptor ui_descriptor = {
    identity::lv2_ui_uri.data(), ui_instantiate, ui_cleanup, ui_port_event, ui_extension_data,
};

} // namespace
} // namespace veltrane

// Hosts count the index up from 0 until they get null, so exactly one UI is announced.
LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor(uint32_t index) {
    return index == 0 ? &veltrane::ui_descriptor : nullptr;
}
