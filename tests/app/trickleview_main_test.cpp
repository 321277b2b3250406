// The window-less executable end to end: settings next to it, a served file printed as one
// line, a clean exit on SIGTERM, and a bind failure reported with a non-zero exit.
#include <QProcess>
#include <QThread>
#include <arpa/inet.h>
#include <curl/curl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// A loopback socket listening on a port the system picked; closing it frees the port.
struct Listener {
    // SOCK_CLOEXEC keeps the socket out of the program that QProcess starts, so closing it here
    // really frees the port.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    uint16_t port = 0;
    Listener() {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(fd, 1);
        socklen_t len = sizeof addr;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
        port = ntohs(addr.sin_port);
    }
    ~Listener() { ::close(fd); }
};

// libcurl write callback. libcurl passes size 1, so n is the byte count. Returning it accepts the
// data, and any other value would abort the transfer.
size_t discard(char*, size_t, size_t n, void*) {
    return n;
}

class TrickleviewProgram : public ::testing::Test {
protected:
    void SetUp() override {
        // The built program is expected one directory above the test binary. It is copied into the
        // temporary directory because it reads tkv.ini from beside its own executable.
        const fs::path built =
            fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "trickleview";
        ASSERT_TRUE(fs::exists(built)) << built << " is built with the tests";
        char pattern[] = "/tmp/tkv-main-XXXXXX";
        dir_ = ::mkdtemp(pattern);
        fs::copy_file(built, dir_ / "trickleview");
        fs::create_directories(dir_ / "site");
        // "<p>page</p>" is 11 bytes, the size the printed line must show.
        std::ofstream(dir_ / "site" / "page.html") << "<p>page</p>";
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Local mode serves files from the site directory. Speed=0 is the "Unlimited" entry, so the
    // response is not throttled.
    void writeSettings(uint16_t port) {
        std::ofstream(dir_ / "tkv.ini")
            << "[SETINGS]\nPort=" << port << "\nLocalServer=1\ndirRoot=" << (dir_ / "site").string()
            << "\nSpeed=0\n";
    }

    fs::path dir_;
};

TEST_F(TrickleviewProgram, ServesPrintsAndStopsCleanly) {
    uint16_t port;
    {
        // The probe is closed at the end of this block, leaving the port free for the program to
        // bind.
        Listener probe;
        port = probe.port;
    }
    writeSettings(port);
    QProcess program;
    program.start(QString::fromStdString((dir_ / "trickleview").string()), {});
    ASSERT_TRUE(program.waitForStarted());

    CURL* curl = curl_easy_init();
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/page.html";
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &discard);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 10L);
    long status = 0;
    // The program may not be listening yet. The request is retried up to 100 times, 50 ms apart
    // after each failure, and stops at the first completed response.
    for (int attempt = 0; attempt < 100 && status == 0; ++attempt) {
        if (curl_easy_perform(curl) == CURLE_OK)
            curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        else
            QThread::msleep(50);
    }
    curl_easy_cleanup(curl);
    EXPECT_EQ(status, 200);

    ASSERT_TRUE(program.waitForReadyRead(5000));
    const std::string line = program.readAllStandardOutput().toStdString();
    // The line holds tab-separated fields: address, directory, file name and byte count first,
    // content type last.
    EXPECT_TRUE(line.starts_with("127.0.0.1\t/\tpage.html\t11\t")) << line;
    EXPECT_TRUE(line.ends_with("\ttext/html\n")) << line;
    // terminate() sends SIGTERM. A normal exit with code 0 shows the signal is handled rather than
    // killing the process.
    program.terminate(); // SIGTERM
    ASSERT_TRUE(program.waitForFinished(5000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
}

TEST_F(TrickleviewProgram, PortInUseIsReportedAndExitsNonZero) {
    // The port stays held for the whole test, so the program's bind must fail and it must exit on
    // its own.
    Listener taken;
    writeSettings(taken.port);
    QProcess program;
    program.start(QString::fromStdString((dir_ / "trickleview").string()), {});
    ASSERT_TRUE(program.waitForFinished(10000));
    EXPECT_NE(program.exitCode(), 0);
    const std::string error = program.readAllStandardError().toStdString();
    EXPECT_NE(error.find("127.0.0.1 port " + std::to_string(taken.port)), std::string::npos)
        << error;
    EXPECT_NE(error.find("already in use"), std::string::npos) << error;
}

} // namespace
