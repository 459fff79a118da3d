/*
 * Flattens ImGui's draw data into bytes and compares them with those of the last drawn picture. A
 * call to differs refills compared_ and leaves drawn_ alone, so a picture that is held back still
 * counts as different next time. Only commit, called once the picture is to be drawn, makes it the
 * reference.
 */
#include "editor/shell/drawn_picture.h"

#include <imgui.h>

#include <cstring>
#include <type_traits>
#include <utility>

namespace veltrane {
namespace {

template <typename T>
void append(std::vector<std::byte>& out, const T& value) {
    static_assert(std::is_trivially_copyable_v<T>);
    const auto* first = reinterpret_cast<const std::byte*>(&value);
    out.insert(out.end(), first, first + sizeof value);
}

template <typename T>
void append_all(std::vector<std::byte>& out, const ImVector<T>& values) {
    // The count precedes the elements, so two pictures that split the same bytes differently
    // between arrays cannot compare equal.
    append(out, values.Size);
    if (values.Size <= 0) {
        return;
    }
    const auto* first = reinterpret_cast<const std::byte*>(values.Data);
    out.insert(out.end(), first, first + sizeof(T) * static_cast<std::size_t>(values.Size));
}

// A vertex is its position, texture coordinate and colour, with no padding
// that could differ between two equal pictures.
static_assert(sizeof(ImDrawVert) == sizeof(ImVec2) * 2 + sizeof(ImU32));

// Everything a renderer reads from the draw data, field by field so that
// padding never takes part.
void serialise(const ImDrawData& data, std::vector<std::byte>& out) {
    out.clear();
    append(out, data.DisplayPos);
    append(out, data.DisplaySize);
    append(out, data.FramebufferScale);
    append(out, data.CmdListsCount);
    for (int i = 0; i < data.CmdListsCount; ++i) {
        const ImDrawList& list = *data.CmdLists[i];
        append(out, list.CmdBuffer.Size);
        for (const ImDrawCmd& cmd : list.CmdBuffer) {
            append(out, cmd.ClipRect);
            append(out, cmd.TextureId);
            append(out, cmd.VtxOffset);
            append(out, cmd.IdxOffset);
            append(out, cmd.ElemCount);
            append(out, cmd.UserCallback);
            append(out, cmd.UserCallbackData);
        }
        append_all(out, list.IdxBuffer);
        append_all(out, list.VtxBuffer);
    }
}

} // namespace

bool DrawnPicture::differs(const ImDrawData& data) {
    serialise(data, compared_.bytes);
    compared_.valid = true;
    // The sizes must match before memcmp, which reads compared_.bytes.size() bytes from both
    // buffers.
    return !drawn_.valid || drawn_.bytes.size() != compared_.bytes.size() ||
           std::memcmp(drawn_.bytes.data(), compared_.bytes.data(), compared_.bytes.size()) != 0;
}

void DrawnPicture::commit() noexcept {
    // A second commit without a new differs does nothing; swapping again would bring back the
    // older picture.
    if (compared_.valid) {
        std::swap(drawn_, compared_);
        // Only the flag is cleared, so the vector keeps its capacity for the next comparison.
        compared_.reset();
    }
}

} // namespace veltrane
