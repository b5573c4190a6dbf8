// vorlane-sim: plays the thermometer at the other end of a serial line, on a
// pseudo-terminal of its own or on a real serial device.

#include "DeviceModel.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

// Filled by Parse: the device part goes to DeviceModel, while Serve and Reply act on the rest. The
// fields that start at -1 need a negative "off" because 0 has a meaning of its own: --split 0
// still sends byte by byte, only without a pause.
struct Options {
    DeviceModel::Options device;
    std::string link;
    std::string devicePath;
    bool silent = false;
    int splitGapMs = -1;
    bool extraByte = false;
    int vanishAfter = -1;
    int delayMs = 0;
    bool garbage = false;
    // The fault switches hold for this many requests, then the device
    // answers properly again; -1 means for ever.
    int faultsFor = -1;
};

// The handler touches nothing but this flag, as little else is allowed inside a signal handler.
// Serve tests it on every pass, so a signal ends the program by the normal return path and the
// symbolic link is removed.
volatile std::sig_atomic_t g_stop = 0;

void OnSignal(int) { g_stop = 1; }

void Usage(std::FILE* out)
{
    std::fputs("Usage: vorlane-sim [options]\n"
               "Plays the thermometer on a new pseudo-terminal (its path is printed) or on a device.\n"
               "\n"
               "  --link PATH          also make PATH a symbolic link to the pseudo-terminal\n"
               "  --device PATH        answer on this serial device instead (9600 8N1, raw)\n"
               "  --temperature C      the temperature to report (default 21.5)\n"
               "  --walk               let the temperature wander by half degrees\n"
               "  --temperatures LIST  report these temperatures in turn (26,31,27), each for\n"
               "                       --hold polls, the last one for ever after\n"
               "  --hold N             polls each temperature of --temperatures lasts (default 1)\n"
               "  --th C, --tl C       the thresholds at start (default 15 and 10)\n"
               "  --delay MS           wait this long before every answer\n"
               "  --silent             never answer\n"
               "  --split MS           answer in two one-byte writes, MS apart\n"
               "  --extra-byte         add a byte after every answer\n"
               "  --refuse-writes      acknowledge threshold writes with 0x00 0x01\n"
               "  --garbage            answer with one to four random bytes\n"
               "  --faults-for N       apply the fault switches to the first N requests only\n"
               "  --vanish-after N     close the line after N requests\n"
               "  -h, --help           Show this help and exit.\n"
               "  -v, --version        Show the version and exit.\n"
               "\n"
               "Every request received is printed as a line such as \"rx AA 00 00\".\n",
               out);
}

// Rounds to the nearest half degree, ties away from zero: "21.3" gives 42.6 and so 43, which is
// 21.5 °C. Text that does not start with a number counts as 0.
int Halves(const char* text) { return static_cast<int>(std::lround(std::strtod(text, nullptr) * 2.0)); }

// Parse looks an argument up with a space on each side, so only whole names match: "--t" is not
// found inside "--th". A name added here also needs its own branch in Parse, or its value is
// consumed and dropped.
constexpr std::string_view kValueOptions = " --link --device --temperature --temperatures --hold --th --tl "
                                           "--delay --split --faults-for --vanish-after ";

// Nothing, or why the command line is wrong, in one line.
std::optional<std::string> Parse(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Moves i past the value, so that the loop does not read it again as an option. The next
        // argument is taken whatever it looks like, which lets "--temperature -5" work.
        const auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        const char* v = nullptr;
        if (arg == "--help" || arg == "-h") {
            Usage(stdout);
            std::exit(0); // NOLINT(concurrency-mt-unsafe): the simulator runs one thread
        } else if (arg == "--version" || arg == "-v") {
            std::printf("vorlane-sim %s\n", VORLANE_VERSION);
            std::exit(0); // NOLINT(concurrency-mt-unsafe): the simulator runs one thread
        } else if (arg == "--walk") {
            options.device.randomWalk = true;
        } else if (arg == "--silent") {
            options.silent = true;
        } else if (arg == "--extra-byte") {
            options.extraByte = true;
        } else if (arg == "--garbage") {
            options.garbage = true;
        } else if (arg == "--refuse-writes") {
            options.device.refuseWrites = true;
        } else if (kValueOptions.find(" " + arg + " ") == std::string_view::npos) {
            // Has to come before the value is fetched, so that a misspelt option at the end of the
            // line is reported as unknown and not as lacking a value.
            return "Unknown option '" + arg + "'.";
        } else if ((v = value()) == nullptr) {
            return "Missing value after '" + arg + "'.";
        } else if (arg == "--link") {
            options.link = v;
        } else if (arg == "--device") {
            options.devicePath = v;
        } else if (arg == "--temperature") {
            options.device.temperatureHalves = Halves(v);
        } else if (arg == "--temperatures") {
            // "26,31,27" becomes 52, 62, 54. A comma at the very end is accepted, since the loop
            // then stands at the end of the text.
            for (const char* item = v; *item != '\0';) {
                char* end = nullptr;
                options.device.sequenceHalves.push_back(
                    static_cast<int>(std::lround(std::strtod(item, &end) * 2.0)));
                // strtod leaves end at item when it finds no number. With "26;31" the first pass
                // stops at the semicolon, and the second fails here.
                if (end == item)
                    return "--temperatures takes degrees separated by commas, not '" + std::string(v) + "'.";
                item = *end == ',' ? end + 1 : end;
            }
        } else if (arg == "--hold") {
            options.device.holdPolls = std::atoi(v);
        } else if (arg == "--th") {
            options.device.thHalves = Halves(v);
        } else if (arg == "--tl") {
            options.device.tlHalves = Halves(v);
        } else if (arg == "--delay") {
            options.delayMs = std::atoi(v);
        } else if (arg == "--split") {
            options.splitGapMs = std::atoi(v);
        } else if (arg == "--faults-for") {
            options.faultsFor = std::atoi(v);
        } else if (arg == "--vanish-after") {
            options.vanishAfter = std::atoi(v);
        }
    }
    return std::nullopt;
}

// Without raw mode the terminal layer could echo bytes, translate carriage returns or hold input
// back until a newline, all of which spoil a binary protocol. A descriptor that is not a terminal
// is left as it is.
void MakeRaw(int fd)
{
    termios tio{};
    if (tcgetattr(fd, &tio) != 0)
        return;
    cfmakeraw(&tio);
    cfsetispeed(&tio, B9600);
    cfsetospeed(&tio, B9600);
    tcsetattr(fd, TCSANOW, &tio);
}

bool WriteAll(int fd, const std::uint8_t* data, std::size_t size)
{
    // write may accept fewer bytes than offered, so the rest is offered again until nothing is
    // left.
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// The fault switches that change how an answer travels.
bool Reply(int fd, const Options& options, std::vector<std::uint8_t> answer)
{
    if (options.delayMs > 0)
        Sleep(options.delayMs);
    // Added before the split, so the extra byte travels like the others: with --split 50 a
    // two-byte answer becomes three writes and takes about 100 ms.
    if (options.extraByte)
        answer.push_back(0x5A);
    if (options.splitGapMs >= 0) {
        for (std::size_t i = 0; i < answer.size(); ++i) {
            if (i > 0)
                Sleep(options.splitGapMs);
            if (!WriteAll(fd, &answer[i], 1))
                return false;
        }
        return true;
    }
    return WriteAll(fd, answer.data(), answer.size());
}

// The line the device answers on: a real device, or a new pseudo-terminal
// (with the link to it, when asked for). Closed when it goes.
struct Line {
    int fd = -1;
    // Holding the other end open keeps the line up while the program closes
    // and reopens the port, and lets us set it raw before it does.
    int slaveKeeper = -1;
    // Set only once the link has been made, so the destructor never removes a path this run did
    // not create.
    std::string link;

    Line() = default;
    // A copy would close the same descriptors a second time and remove the link early.
    Line(const Line&) = delete;
    Line& operator=(const Line&) = delete;
    ~Line()
    {
        if (fd >= 0)
            ::close(fd);
        if (slaveKeeper >= 0)
            ::close(slaveKeeper);
        if (!link.empty())
            ::unlink(link.c_str());
    }
};

bool OpenDevice(const Options& options, Line& line)
{
    // O_NOCTTY keeps the line from becoming the controlling terminal of the simulator.
    line.fd = ::open(options.devicePath.c_str(), O_RDWR | O_NOCTTY);
    if (line.fd < 0) {
        std::perror(options.devicePath.c_str());
        return false;
    }
    MakeRaw(line.fd);
    std::printf("device %s\n", options.devicePath.c_str());
    return true;
}

bool OpenPseudoTerminal(const Options& options, Line& line)
{
    line.fd = posix_openpt(O_RDWR | O_NOCTTY);
    // The other end can be opened only after grantpt and unlockpt, so both come before the name is
    // used.
    if (line.fd < 0 || grantpt(line.fd) != 0 || unlockpt(line.fd) != 0) {
        std::perror("pseudo-terminal");
        return false;
    }
    char name[128];
    if (ptsname_r(line.fd, name, sizeof name) != 0) {
        std::perror("pseudo-terminal");
        return false;
    }
    const std::string slave = name;
    line.slaveKeeper = ::open(slave.c_str(), O_RDWR | O_NOCTTY);
    if (line.slaveKeeper >= 0)
        MakeRaw(line.slaveKeeper);
    // symlink does not replace an existing path, so a link left by an earlier run has to go first.
    // It is normal for unlink to find nothing, hence its result is ignored.
    if (!options.link.empty()) {
        ::unlink(options.link.c_str());
        if (::symlink(slave.c_str(), options.link.c_str()) != 0) {
            std::perror(options.link.c_str());
            return false;
        }
        line.link = options.link;
    }
    std::printf("pty %s\n", slave.c_str());
    return true;
}

// The same options with every fault switched off.
Options Healthy(Options plain)
{
    // vanishAfter stays out of this, as Serve reads it from the original options: the line can
    // still vanish after the faults have ended.
    plain.silent = plain.extraByte = plain.garbage = plain.device.refuseWrites = false;
    plain.splitGapMs = -1;
    plain.delayMs = 0;
    return plain;
}

// Answers requests until told to stop or until the line is to vanish.
void Serve(int fd, const Options& options)
{
    const Options healthy = Healthy(options);
    // One model serves faulty and healthy requests alike, so its state carries over when the
    // faults end.
    DeviceModel device(options.device);
    // The fixed seed makes --garbage produce the same bytes on every run.
    std::mt19937 noise(7);
    std::vector<std::uint8_t> request;
    int handled = 0;
    while (g_stop == 0) {
        pollfd watch{fd, POLLIN, 0};
        // The timeout bounds how long a stop request can go unnoticed. A signal during the wait
        // makes poll fail, which also leads back to the loop condition.
        if (::poll(&watch, 1, 200) <= 0)
            continue;
        std::uint8_t byte = 0;
        if (::read(fd, &byte, 1) != 1)
            continue;
        // Requests are framed by count alone: bytes gather over several passes until there are
        // three, however long the pauses between them.
        request.push_back(byte);
        if (request.size() < 3)
            continue;
        std::printf("rx %02X %02X %02X\n", request[0], request[1], request[2]);
        std::fflush(stdout);
        // handled is still the number of earlier requests here, so --faults-for 2 covers those
        // with handled 0 and 1, and the third is answered properly.
        const bool faulty = options.faultsFor < 0 || handled < options.faultsFor;
        const Options& now = faulty ? options : healthy;
        device.SetRefuseWrites(now.device.refuseWrites);
        // Asked even under --silent, which only withholds the answer.
        auto answer = device.Answer(request[0], request[1], request[2]);
        request.clear();
        if (answer && now.garbage) {
            // Replaces the length as well as the content. A code the device ignores gets no
            // garbage either.
            answer->resize(std::uniform_int_distribution<std::size_t>(1, 4)(noise));
            for (auto& noisy : *answer)
                noisy = static_cast<std::uint8_t>(noise());
        }
        if (answer && !now.silent && !Reply(fd, now, *answer))
            return;
        // Counts every complete request, including those left unanswered.
        ++handled;
        // Checked after the answer has gone out: with --vanish-after 3 the third request is still
        // answered, and then main closes the line.
        if (options.vanishAfter >= 0 && handled >= options.vanishAfter) {
            std::printf("vanished\n");
            std::fflush(stdout);
            return;
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (const std::optional<std::string> wrong = Parse(argc, argv, options)) {
        std::fprintf(stderr, "vorlane-sim: %s See --help.\n", wrong->c_str());
        return 2;
    }
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    // Writing to a pipe whose reader has gone then returns an error instead of killing the process
    // before the link is removed.
    std::signal(SIGPIPE, SIG_IGN);

    // Lives in main so that every return below closes the line, even one that was only partly
    // opened.
    Line line;
    const bool open =
        options.devicePath.empty() ? OpenPseudoTerminal(options, line) : OpenDevice(options, line);
    if (!open)
        return 1;
    // Output to a pipe is buffered, and whoever started the simulator may need the printed path
    // before sending the first request.
    std::fflush(stdout);
    Serve(line.fd, options);
    return 0;
}
