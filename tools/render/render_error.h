#pragma once

#include <stdexcept>

namespace veltrane::render {

// A failure the user can act on: main prints its message and exits non-zero. Never thrown
// through a callback that the plug-in calls.
class RenderError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A mistake on the command line, reported with a pointer to --help.
class UsageError : public RenderError {
public:
    using RenderError::RenderError;
};

} // namespace veltrane::render
