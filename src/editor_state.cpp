/*
 * Guards size, open flag and scale with one mutex each, so a reader gets a whole value. Nothing
 * ties the three together: two calls in a row may see states from different moments.
 */
#include "editor_state.h"

namespace veltrane {

EditorState::Size EditorState::size() const {
    std::lock_guard lock(size_mutex_);
    return size_;
}

void EditorState::set_size(Size size) {
    std::lock_guard lock(size_mutex_);
    size_ = size;
}

bool EditorState::is_open() const {
    std::lock_guard lock(open_mutex_);
    return open_;
}

void EditorState::set_open(bool open) {
    std::lock_guard lock(open_mutex_);
    open_ = open;
}

std::optional<float> EditorState::scale_factor() const {
    std::lock_guard lock(scale_mutex_);
    return scale_;
}

void EditorState::set_scale_factor(std::optional<float> scale) {
    std::lock_guard lock(scale_mutex_);
    scale_ = scale;
}

} // namespace veltrane
