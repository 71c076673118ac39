// The game binary on inputs it must refuse: scenario files that are not a bounded plain file,
// lines that cannot be shown as they are, and command-line values that are not what they claim.
// Each run must end by itself, quickly, with exit status 2 and a message that says why.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct GameRun {
    int status = -1;  // exit status; -1 when it had to be killed
    std::string err;
    double cpuSeconds = 0;  // user + system time the run took
};

// Runs the game binary with `args`, its stderr kept; `env` entries "NAME=VALUE" are set and
// "NAME" alone unset in the child. A run still going after `limit` (times VEL_TIMEOUT_FACTOR
// from the environment) is killed: a hang guard, not a judgement of speed.
GameRun runGame(const std::vector<std::string>& args, const std::vector<std::string>& env,
                const fs::path& scratch, std::chrono::seconds limit = std::chrono::seconds(20)) {
    const fs::path errFile = scratch / "stderr.txt";
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int out = ::open("/dev/null", O_WRONLY);
        const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(err, STDERR_FILENO);
        for (const std::string& e : env) {
            const size_t eq = e.find('=');
            if (eq == std::string::npos)
                ::unsetenv(e.c_str());
            else
                ::setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
        }
        std::vector<char*> argv{const_cast<char*>(VEL_GAME_BINARY)};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(VEL_GAME_BINARY, argv.data());
        ::_exit(127);
    }
    GameRun run;
    const char* factor = std::getenv("VEL_TIMEOUT_FACTOR");
    if (factor && std::atoi(factor) > 1) limit *= std::atoi(factor);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    struct rusage usage {};
    while (::wait4(pid, &status, WNOHANG, &usage) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::wait4(pid, &status, 0, &usage);
            ADD_FAILURE() << "still running after " << limit.count() << " s: killed";
            status = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (status != -1 && WIFEXITED(status)) run.status = WEXITSTATUS(status);
    run.cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    std::ifstream in(errFile, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    run.err = s.str();
    return run;
}

class CommandLineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* root = std::getenv("VEL_TEST_TMP");
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The process id and test name keep test programs running side by side out of each other's
        // folders.
        scratch = fs::path(root ? root : fs::temp_directory_path().c_str()) /
                  ("CommandLine-" + std::to_string(::getpid()) + "-" + info->name());
        // Process ids get reused, and a leftover script.fifo would make mkfifo fail.
        fs::remove_all(scratch);
        fs::create_directories(scratch);
    }
    void TearDown() override { fs::remove_all(scratch); }

    fs::path scratch;
};

// A control character in a message, other than the line ends between messages.
bool hasControlBytes(const std::string& text) {
    // Where char is signed, bytes from 0x80 up are negative and would count as below 0x20 without
    // the cast; the two bytes of an é must pass.
    for (char c : text)
        if ((static_cast<unsigned char>(c) < 0x20 && c != '\n') || c == 0x7F) return true;
    return false;
}

void write(const fs::path& file, const std::string& text) {
    // The temporary stream closes at the end of the statement, so the text is on file before a
    // caller resizes it or starts the game.
    std::ofstream(file, std::ios::binary) << text;
}

TEST_F(CommandLineTest, ScriptsThatAreNotABoundedPlainFileAreRefusedWithTheReason) {
    struct Case {
        const char* name;
        std::function<fs::path(const fs::path& scratch)> make;  // the script to run
        std::string message;                                    // FILE stands for the script's path
    };
    const Case cases[] = {
        {"an endless device", [](const fs::path&) { return fs::path("/dev/zero"); },
         "FILE:0: cannot read the file (not a regular file)"},
        {"a FIFO nobody writes",
         [](const fs::path& dir) {
             const fs::path fifo = dir / "script.fifo";
             EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
             return fifo;
         },
         "FILE:0: cannot read the file (a FIFO, not a regular file)"},
        {"a folder",
         [](const fs::path& dir) {
             fs::create_directory(dir / "script.txt");
             return dir / "script.txt";
         },
         "FILE:0: cannot read the file (a folder)"},
        {"a file beyond the size cap",
         [](const fs::path& dir) {
             const fs::path file = dir / "big.txt";
             write(file, "seed 1\n# ");
             fs::resize_file(file, 17u << 20);  // sparse
             return file;
         },
         "FILE:0: cannot read the file (larger than 16 MiB)"},
        {"a line beyond the length cap",
         [](const fs::path& dir) {
             const fs::path file = dir / "long.txt";
             write(file, "seed 1\n#" + std::string(100'000, 'x') + "\nwait 1\n");
             return file;
         },
         "FILE:2: a line longer than 4096 bytes"},
        {"control bytes and what is not UTF-8 in a message",
         [](const fs::path& dir) {
             const fs::path file = dir / "odd.txt";
             write(file, "seed 1\nx\x1b[2J\x07\xc2\x9b\xff\x7f\xc3\xa9 1\n");
             return file;
         },
         "FILE:2: unknown line 'x\\x1b[2J\\x07\\xc2\\x9b\\xff\\x7f\xc3\xa9'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path script = c.make(scratch);
        const GameRun run = runGame({"--headless", "--script", script.string(), "--store",
                                     (scratch / "store.json").string()},
                                    {}, scratch, std::chrono::seconds(10));
        EXPECT_EQ(run.status, 2) << run.err;
        std::string want = c.message;
        want.replace(want.find("FILE"), 4, script.string());
        EXPECT_NE(run.err.find(want), std::string::npos) << run.err.substr(0, 500);
        EXPECT_FALSE(hasControlBytes(run.err)) << run.err.substr(0, 500);
        // Refused from the first bytes that break a limit, not after reading the whole file: CPU
        // time, which a busy machine does not stretch.
        EXPECT_LT(run.cpuSeconds, 2.0);
    }
}

TEST_F(CommandLineTest, ValuesThatAreNotWhatTheyClaimAreRefused) {
    const std::string aFile = (scratch / "a-file.png").string();
    write(aFile, "not a folder");
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{"--headless", "--seconds", "nan"}, "--seconds: not a usable number: nan"},
        {{"--headless", "--seconds", "-inf"}, "--seconds: not a usable number: -inf"},
        {{"--headless", "--at", "nan"}, "--at: not a usable number: nan"},
        {{"--headless", "--at", "inf"}, "--at: not a usable number: inf"},
        {{"--headless", "--level", "1e1"}, "--level takes 1..10 or map, not 1e1"},
        {{"--headless", "--level", "10.0"}, "--level takes 1..10 or map, not 10.0"},
        {{"--headless", "--level", "11"}, "--level takes 1..10 or map, not 11"},
        // What only a window does, asked of a run with none.
        {{"--headless", "--screenshot", "shot.png"},
         "--screenshot needs a window: it cannot go with --headless or --script"},
        {{"--headless", "--banner", "top"},
         "--banner needs a window: it cannot go with --headless or --script"},
        {{"--headless", "--frame-report"},
         "--frame-report needs a window: it cannot go with --headless or --script"},
        {{"--script", "any.txt", "--screenshot", "shot.png"},
         "--screenshot needs a window: it cannot go with --headless or --script"},
        // An asset folder that is not one.
        {{"--headless", "--assets", "/nonexistent/velmorati-art"},
         "--assets: no folder at /nonexistent/velmorati-art"},
        {{"--headless", "--assets", aFile}, "--assets: " + aFile + " is not a folder"},
    };
    for (const Case& c : cases) {
        std::string command;
        for (const std::string& a : c.args) command += a + " ";
        SCOPED_TRACE(command);
        const GameRun run = runGame(c.args, {}, scratch);
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_NE(run.err.find("velmorati: " + c.message), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("\nusage: velmorati"), std::string::npos) << run.err;
    }
}

// A scenario that passes says so in a closing line (on stderr: stdout may carry its dumps).
TEST_F(CommandLineTest, APassingScriptEndsWithAClosingLine) {
    const fs::path script = scratch / "short.txt";
    write(script, "seed 1\nwait 0.5\nexpect scene StartScreen\n");
    const GameRun run = runGame(
        {"--headless", "--script", script.string(), "--store", (scratch / "store.json").string()},
        {}, scratch);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find(script.string() + ": passed (3 lines, 1 checks)\n"), std::string::npos)
        << run.err;
}

#ifdef VEL_WINDOWED
// SDL would fall back to a window nobody sees and the game would run on, silently.
TEST_F(CommandLineTest, AWindowWithNoDisplaySaysSoAndEnds) {
    const GameRun run = runGame({"--seconds", "3", "--store", (scratch / "store.json").string()},
                                {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER",
                                 "SDL_AUDIODRIVER=dummy", "ASAN_OPTIONS=detect_leaks=0"},
                                scratch, std::chrono::seconds(20));
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_NE(run.err.find("velmorati: no display to open a window on"), std::string::npos)
        << run.err;
}
#endif

}  // namespace
