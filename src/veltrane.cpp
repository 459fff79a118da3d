#include "veltrane.h"

namespace veltrane {

// The ring is created before the parameters, as the argument is evaluated first.
Veltrane::Veltrane() : Veltrane(channel(scope_capacity)) {}

Veltrane::Veltrane(std::pair<ScopeProducer, ScopeConsumer> scope)
    : params_(std::make_shared<VeltraneParams>()),
      smoothers_{params_->gain.smoother(), params_->clip_amount.smoother(), params_->softness.smoother()},
      scope_producer_(std::move(scope.first)),
      scope_consumer_(std::move(scope.second)) {}

bool Veltrane::initialize(const AudioLayout&, const BufferConfig&) noexcept { return true; }

void Veltrane::reset() noexcept {}

void Veltrane::deinitialize() noexcept {}

} // namespace veltrane
