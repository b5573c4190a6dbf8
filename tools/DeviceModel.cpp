/*
 * Models the device's answers without any I/O. Answer takes one request's code and two data bytes.
 * A temperature poll first moves the reading on, by the sequence if there is one, otherwise by the
 * random walk, while threshold reads and writes use the same stored options. Values stay in half
 * degrees and pass through the two word functions at the edges.
 */
#include "DeviceModel.h"

#include <algorithm>

namespace {

constexpr int kLowestHalves = -110; // -55 °C
constexpr int kHighestHalves = 250; // +125 °C

} // namespace

std::vector<std::uint8_t> WordFromHalves(int halves)
{
    // -10 °C is -20 halves: sign 0x01, low byte 236. HalvesFromWord turns that back with 236 - 256
    // = -20.
    return {static_cast<std::uint8_t>(halves < 0 ? 0x01 : 0x00), static_cast<std::uint8_t>(halves & 0xFF)};
}

int HalvesFromWord(std::uint8_t sign, std::uint8_t low)
{
    return sign != 0 ? static_cast<int>(low) - 256 : static_cast<int>(low);
}

DeviceModel::DeviceModel(const Options& options)
    : m_options(options)
{
}

void DeviceModel::Walk()
{
    std::uniform_int_distribution<int> step(-1, 1);
    m_options.temperatureHalves =
        std::clamp(m_options.temperatureHalves + step(m_random), kLowestHalves, kHighestHalves);
}

void DeviceModel::FollowSequence()
{
    const auto& sequence = m_options.sequenceHalves;
    // With holdPolls 2, polls 0 and 1 give step 0, and 2 and 3 give step 1. The max keeps the
    // divisor from being zero.
    const auto step = static_cast<std::size_t>(m_polls++ / std::max(m_options.holdPolls, 1));
    m_options.temperatureHalves = sequence[std::min(step, sequence.size() - 1)];
}

std::optional<std::vector<std::uint8_t>> DeviceModel::Answer(std::uint8_t code, std::uint8_t sign,
                                                             std::uint8_t low)
{
    switch (code) {
    case 0xAA:
        if (!m_options.sequenceHalves.empty())
            FollowSequence();
        else if (m_options.randomWalk)
            Walk();
        return WordFromHalves(m_options.temperatureHalves);
    case 0xA1: return WordFromHalves(m_options.thHalves);
    case 0xA2: return WordFromHalves(m_options.tlHalves);
    case 0x01:
    case 0x02:
        if (m_options.refuseWrites)
            return std::vector<std::uint8_t>{0x00, 0x01};
        (code == 0x01 ? m_options.thHalves : m_options.tlHalves) = HalvesFromWord(sign, low);
        return std::vector<std::uint8_t>{0x00, 0x00};
    default: return std::nullopt;
    }
}
