/*
 * Holds the constants by which the plug-in presents itself to hosts: general texts first, then the
 * identifiers and categories for CLAP, VST3 and LV2. They are compile-time values with no state.
 */
#pragma once

#include <array>
#include <string_view>

namespace veltrane::identity {

inline constexpr std::string_view name = "veltrane";
inline constexpr std::string_view vendor = "Halvek";
inline constexpr std::string_view version = "0.0.2";
inline constexpr std::string_view description = "A clipper: adjustable gain, clip amount, and softness.";
inline constexpr std::string_view url = "https://veltrane.org";
inline constexpr std::string_view email = "support@veltrane.org";

// CLAP hosts use this id to find the plug-in again when a project is reopened, so a changed id
// looks like a different plug-in.
inline constexpr std::string_view clap_id = "org.veltrane.veltrane";
inline constexpr std::array<std::string_view, 3> clap_features = {"audio-effect", "distortion", "stereo"};

// The 16 ASCII bytes of "veltraneperplugi", in this byte order.
inline constexpr std::array<char, 16> vst3_class_id = {'v', 'e', 'l', 't', 'r', 'a', 'n', 'e',
                                                       'p', 'e', 'r', 'p', 'l', 'u', 'g', 'i'};
inline constexpr std::string_view vst3_category = "Audio Module Class";
inline constexpr std::string_view vst3_subcategories = "Fx|Distortion";
inline constexpr std::string_view vst3_sdk_version = "VST 3.6.14";

// LV2 names the plug-in, its UI and its state property by URIs under the vendor's URL.
inline constexpr std::string_view lv2_uri = "https://veltrane.org/plugins/veltrane";
inline constexpr std::string_view lv2_ui_uri = "https://veltrane.org/plugins/veltrane#ui";
inline constexpr std::string_view lv2_state_key = "https://veltrane.org/plugins/veltrane#state";
// Ties the LV2 URIs to the base URL: editing url alone stops the build until they follow.
static_assert(lv2_uri.starts_with(url) && lv2_ui_uri.starts_with(lv2_uri) && lv2_state_key.starts_with(lv2_uri));

} // namespace veltrane::identity
