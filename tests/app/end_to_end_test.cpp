// End to end: the window serving a local website to a real HTTP client, the rows arriving in
// the window's report; and the built program serving with its window and ending on a signal.
#include "app/error_box.h"
#include "app/signal_close.h"
#include "app/tmain.h"
#include "qt_print.h"
#include "report/report_table.h"
#include "report/report_view.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <arpa/inet.h>
#include <atomic>
#include <csignal>
#include <curl/curl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace tkv {
namespace {

// Binds a loopback socket to port 0 so the system picks a port, reads that port back and closes
// the socket, leaving the number for the window or the program to listen on.
int freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

// libcurl write callback: appends size*count bytes to the std::string given as WRITEDATA and
// returns that count, which tells libcurl all the bytes were taken.
size_t collect(char* data, size_t size, size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

struct Fetched {
    long status = 0;
    std::string body;
};

// status stays 0 when the transfer fails (no connection, or the 20 second timeout), which the
// polling loop below reads as not ready yet.
Fetched fetch(const std::string& url) {
    Fetched result;
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &result.body);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 20L);
    if (curl_easy_perform(curl) == CURLE_OK)
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
    curl_easy_cleanup(curl);
    return result;
}

// A small website: a page and the two pictures it shows.
void writeSite(const std::filesystem::path& site) {
    // The page names both picture paths, which the browser thread searches for; the pictures are
    // 1500 and 4000 bytes of filler so their report rows can be told apart by size.
    std::filesystem::create_directories(site / "img");
    std::ofstream(site / "index.html")
        << "<html><body><img src=\"img/logo.png\"><img src=\"img/photo.jpg\"></body></html>";
    std::ofstream(site / "img" / "logo.png", std::ios::binary) << std::string(1500, 'p');
    std::ofstream(site / "img" / "photo.jpg", std::ios::binary) << std::string(4000, 'j');
}

TEST(EndToEnd, PageAndImagesLoadedThroughTheWindowBecomeReportRows) {
    QTemporaryDir dir;
    const std::filesystem::path site = dir.filePath("site").toStdString();
    writeSite(site);
    const int port = freePort();
    // The same settings file start-up reads: local mode on that directory.
    std::ofstream(dir.filePath("tkv.ini").toStdString())
        << "[SETINGS]\nPort=" << port << "\nLocalServer=1\ndirRoot=" << site.string() << "\n";
    QStringList errors;
    // While this override lives, start-up errors are collected into the list instead of opening a
    // modal box that would block the test.
    ErrorBoxOverride collectErrors([&](const QString& text) { errors << text; });
    TMain window(dir.filePath("tkv.ini"));
    ASSERT_TRUE(errors.isEmpty()) << errors.join("|").toStdString();
    window.show();

    // The browser's part: the page, then every picture it names.
    std::atomic<bool> done{false};
    std::vector<Fetched> got;
    // The blocking curl calls run on a thread of their own while this thread keeps processing Qt
    // events through qWait in the loop below.
    std::thread browser([&] {
        const std::string base = "http://127.0.0.1:" + std::to_string(port) + "/";
        got.push_back(fetch(base));
        // A picture is fetched only when the page names it, so got reaches three entries only if
        // the page came back with both names.
        for (const char* picture : {"img/logo.png", "img/photo.jpg"})
            if (got.front().body.find(picture) != std::string::npos)
                got.push_back(fetch(base + picture));
        done = true;
    });
    QDeadlineTimer deadline(20000);
    // Waits until the browser thread is done and three report rows exist, or 20 seconds have
    // passed, processing events every 10 ms meanwhile.
    while ((!done || window.MemRep->rowCount() < 3) && !deadline.hasExpired())
        QTest::qWait(10);
    browser.join();

    ASSERT_EQ(got.size(), 3u);
    for (const Fetched& f : got)
        EXPECT_EQ(f.status, 200);
    // got[1] is logo.png, the first picture fetched.
    EXPECT_EQ(got[1].body.size(), 1500u);
    ASSERT_EQ(window.MemRep->rowCount(), 3);
    std::vector<ReportRow> rows;
    for (int i = 0; i < 3; ++i)
        rows.push_back(window.MemRep->rowAt(i));
    // The rows can arrive in any order, so they are sorted by file name: the page's empty name
    // first, then logo.png, then photo.jpg.
    std::sort(rows.begin(), rows.end(), [](auto& a, auto& b) { return a.file < b.file; });
    EXPECT_EQ(rows[0].file, ""); // the browser asked for "/"
    EXPECT_EQ(rows[0].dir, "/");
    EXPECT_EQ(rows[0].FileType, "text/html");
    EXPECT_EQ(rows[0].size, static_cast<int64_t>(got[0].body.size()));
    EXPECT_EQ(rows[1].file, "logo.png");
    EXPECT_EQ(rows[1].dir, "/img/");
    EXPECT_EQ(rows[1].size, 1500);
    EXPECT_EQ(rows[1].FileType, "image/png");
    EXPECT_EQ(rows[2].file, "photo.jpg");
    EXPECT_EQ(rows[2].size, 4000);
    EXPECT_EQ(rows[2].FileType, "image/jpeg");
    for (const ReportRow& row : rows)
        EXPECT_EQ(row.domain, "127.0.0.1");
    // The report in the window shows them (the "List" view: one line per row).
    EXPECT_EQ(window.OvcDbReportView1->model().lineCount(), 3);
}

// Each signal gets a fresh settings file and window; ::raise delivers the signal to this process
// and the loop then waits up to 5 seconds for the window to hide.
TEST(EndToEnd, SignalClosesTheWindowAsExitDoes) {
    for (int signal : {SIGTERM, SIGINT}) {
        QTemporaryDir dir;
        std::ofstream(dir.filePath("tkv.ini").toStdString())
            << "[SETINGS]\nPort=" << freePort() << "\n";
        TMain window(dir.filePath("tkv.ini"));
        // Made before the signal is raised, so the signal closes the window instead of ending the
        // test process with its default action.
        CloseOnSignals closeOnSignals(&window);
        window.show();
        ::raise(signal);
        QDeadlineTimer deadline(5000);
        while (window.isVisible() && !deadline.hasExpired())
            QTest::qWait(10);
        EXPECT_FALSE(window.isVisible()) << signal;
    }
}

// The built program, copied with its settings file into a directory of its own.
class Program : public ::testing::Test {
protected:
    // The built program is looked for two directories above the running test executable, found
    // through /proc/self/exe; the test is skipped when it is missing.
    void SetUp() override {
        const std::filesystem::path built =
            std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() /
            "trickleview";
        if (!std::filesystem::exists(built)) GTEST_SKIP() << built << " is not built";
        root = dir.path().toStdString();
        std::filesystem::copy_file(built, root / "trickleview");
        writeSite(root / "site");
        // 200000 bytes at the paced speed set below keep every download of big.bin running far
        // longer than the test lasts.
        std::ofstream(root / "site" / "big.bin", std::ios::binary) << std::string(200000, 'b');
        port = freePort();
        // 1200 bps: the big file would take half an hour.
        std::ofstream(root / "tkv.ini")
            << "[SETINGS]\nPort=" << port
            << "\nLocalServer=1\nSpeed=10\ndirRoot=" << (root / "site").string() << "\n";
    }

    QTemporaryDir dir;
    std::filesystem::path root;
    int port = 0;
};

// Opens a connection, asks for the big file and waits for its first bytes.
int startSlowDownload(int port) {
    // Sends a raw HTTP request and returns the still open socket once a first read gets any bytes;
    // returns -1 when connect, write or that read fails.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return -1;
    const std::string request = "GET /big.bin HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    if (::write(fd, request.data(), request.size()) < 0) return -1;
    char head[64];
    return ::read(fd, head, sizeof head) > 0 ? fd : -1;
}

TEST_F(Program, ServesWithItsWindowAndEndsOnSignalsDuringPacedTransfers) {
    for (int signal : {SIGTERM, SIGINT}) {
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        program.setProcessEnvironment(env);
        program.start(QString::fromStdString((root / "trickleview").string()), {});
        ASSERT_TRUE(program.waitForStarted());

        Fetched page;
        QDeadlineTimer ready(20000);
        // Polls every 50 ms for up to 20 seconds, since the program answers only some time after
        // waitForStarted returns; a failed fetch leaves status 0 and the loop goes on.
        while (page.status != 200 && !ready.hasExpired()) {
            QThread::msleep(50);
            page = fetch("http://127.0.0.1:" + std::to_string(port) + "/");
        }
        EXPECT_EQ(page.status, 200);
        EXPECT_NE(page.body.find("logo.png"), std::string::npos);

        std::vector<int> downloads;
        // Four transfers are left open so the signal arrives while all of them are still being
        // paced.
        for (int i = 0; i < 4; ++i)
            downloads.push_back(startSlowDownload(port));
        for (int fd : downloads)
            EXPECT_GE(fd, 0);

        ::kill(static_cast<pid_t>(program.processId()), signal);
        // Ending does not wait for the transfers, which would take half an hour.
        EXPECT_TRUE(program.waitForFinished(10000)) << signal;
        // Ending on the signal must be a normal exit with code 0, not a crash or a death by the
        // signal.
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << signal;
        EXPECT_EQ(program.exitCode(), 0) << signal;
        for (int fd : downloads)
            if (fd >= 0) ::close(fd);
        // A program still running after a failed check is killed, so it does not outlive its loop
        // run or its temporary directory.
        if (program.state() != QProcess::NotRunning) program.kill();
        program.waitForFinished(2000);
    }
}

} // namespace
} // namespace tkv
