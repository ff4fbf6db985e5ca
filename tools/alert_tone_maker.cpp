// Writes the alert sound the desktop tool carries as a resource: a short tone that fades in and
// out, as 16-bit mono PCM in a WAV file. Run at build time, so that no binary sits in the
// repository.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <vector>

namespace {

constexpr uint32_t kSampleRate = 22050;
// Short enough not to interrupt, long enough to be heard.
constexpr double kSeconds = 0.25;
constexpr double kToneHz = 880.0;
// The fades keep the tone from clicking at its ends.
constexpr double kFadeSeconds = 0.03;
constexpr double kVolume = 0.4;

void PutLittleEndian(std::vector<uint8_t>& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
}

void PutText(std::vector<uint8_t>& out, const char (&text)[5]) {
    out.insert(out.end(), text, text + 4);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.wav\n", argv[0]);
        return 2;
    }
    const auto samples = static_cast<uint32_t>(kSampleRate * kSeconds);
    const uint32_t dataBytes = samples * 2;
    std::vector<uint8_t> wav;
    PutText(wav, "RIFF");
    PutLittleEndian(wav, 36 + dataBytes, 4);
    PutText(wav, "WAVE");
    PutText(wav, "fmt ");
    PutLittleEndian(wav, 16, 4);
    PutLittleEndian(wav, 1, 2); // PCM
    PutLittleEndian(wav, 1, 2); // mono
    PutLittleEndian(wav, kSampleRate, 4);
    PutLittleEndian(wav, kSampleRate * 2, 4);
    PutLittleEndian(wav, 2, 2);
    PutLittleEndian(wav, 16, 2);
    PutText(wav, "data");
    PutLittleEndian(wav, dataBytes, 4);
    for (uint32_t i = 0; i < samples; ++i) {
        const double t = static_cast<double>(i) / kSampleRate;
        const double envelope = std::min({1.0, t / kFadeSeconds, (kSeconds - t) / kFadeSeconds});
        const double value = kVolume * envelope * std::sin(2.0 * std::numbers::pi * kToneHz * t);
        const auto sample = static_cast<int16_t>(std::lround(value * 32767.0));
        PutLittleEndian(wav, static_cast<uint16_t>(sample), 2);
    }
    std::FILE* file = std::fopen(argv[1], "wb");
    if (file == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    const bool written = std::fwrite(wav.data(), 1, wav.size(), file) == wav.size();
    return std::fclose(file) == 0 && written ? 0 : 1;
}
