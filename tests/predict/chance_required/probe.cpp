// Built only by the PredictorKindNeedsItsChance test: a kind with everything a kind has, its
// exact chance only when ZORLITH_PROBE_WITH_CHANCE is defined, made as the plans make kinds.
#include "predict/predictor.h"

namespace {

class ProbeKind final : public zorlith::PredictorKind<ProbeKind> {
public:
    std::string 取下期预测(int32_t) const override { return "01"; }
    bool 验证预测(const zorlith::DrawNumbers& numbers, std::string_view prediction) const override {
        return !numbers.empty() && numbers.front() == prediction;
    }
#ifdef ZORLITH_PROBE_WITH_CHANCE
    double exactChance(std::string_view) const override {
        return 0.1;
    }
#endif
};

} // namespace

std::unique_ptr<zorlith::Predictor> MakeProbeKind() {
    return std::make_unique<ProbeKind>();
}
