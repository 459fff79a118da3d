#pragma once

// Objective-C has one class namespace per process, shared with every plug-in
// the host loaded, perhaps another build of this one: when two images define
// the same class name it is undefined whose code runs. Every class of ours is
// named through this macro, which appends the version and a tag the build
// draws once per build tree (VELTRANE_OBJC_SUFFIX, e.g. 0_0_2_1f3a9c0e).
#if !defined(VELTRANE_OBJC_SUFFIX)
#error "VELTRANE_OBJC_SUFFIX names this build's Objective-C classes; the build defines it"
#endif
#define VELTRANE_JOIN_CLASS_NAME(base, suffix) base##suffix
#define VELTRANE_EXPAND_CLASS_NAME(base, suffix) VELTRANE_JOIN_CLASS_NAME(base, suffix)
#define VELTRANE_OBJC_CLASS(base) VELTRANE_EXPAND_CLASS_NAME(base##_, VELTRANE_OBJC_SUFFIX)
