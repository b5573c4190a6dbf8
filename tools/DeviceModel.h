#pragma once

#include <cstdint>
#include <optional>
#include <random>
#include <vector>

// The thermometer's side of the protocol: 3-byte requests in, 2-byte replies
// out. Temperatures are kept in half degrees, as the device does.
class DeviceModel {
public:
    struct Options {
        int temperatureHalves = 43; // 21.5 °C
        int thHalves = 30;          // 15 °C
        int tlHalves = 20;          // 10 °C
        bool randomWalk = false;
        // Temperatures to report in turn, each for holdPolls polls, the
        // last one for ever after; empty: temperatureHalves throughout.
        std::vector<int> sequenceHalves;
        int holdPolls = 1;
        bool refuseWrites = false;
    };

    explicit DeviceModel(const Options& options);

    // The reply to one request, or nothing for a code the device ignores.
    [[nodiscard]] std::optional<std::vector<std::uint8_t>> Answer(std::uint8_t code, std::uint8_t sign,
                                                                  std::uint8_t low);

    void SetRefuseWrites(bool refuse) { m_options.refuseWrites = refuse; }

    [[nodiscard]] int TemperatureHalves() const { return m_options.temperatureHalves; }
    [[nodiscard]] int THHalves() const { return m_options.thHalves; }
    [[nodiscard]] int TLHalves() const { return m_options.tlHalves; }

private:
    void Walk();
    void FollowSequence();

    Options m_options;
    std::mt19937 m_random{20261215};
    int m_polls = 0;
};

// The 9-bit word: sign byte, then the low byte.
[[nodiscard]] std::vector<std::uint8_t> WordFromHalves(int halves);
[[nodiscard]] int HalvesFromWord(std::uint8_t sign, std::uint8_t low);
