#pragma once

#include <mutex>
#include <optional>

namespace veltrane {

// The editor's persisted window state. Shared by the parameter set, the editor
// and the host binding; each field is read and written whole under its own lock.
class EditorState {
public:
    struct Size {
        float width;
        float height;
        friend bool operator==(const Size&, const Size&) = default;
    };

    static constexpr Size default_size{260.0f, 360.0f};

    Size size() const;
    void set_size(Size size);

    bool is_open() const;
    void set_open(bool open);

    std::optional<float> scale_factor() const;
    void set_scale_factor(std::optional<float> scale);

private:
    mutable std::mutex size_mutex_;
    Size size_ = default_size;
    mutable std::mutex open_mutex_;
    bool open_ = false;
    mutable std::mutex scale_mutex_;
    std::optional<float> scale_;
};

} // namespace veltrane
