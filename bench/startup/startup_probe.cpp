// Starts a program under an X server and measures it from the outside:
//
//   startup_probe frame SETTLE_MS -- PROGRAM [ARGS...]
//     time from exec to the first frame painted in one of its top-level windows, then, SETTLE_MS
//     after the start, the proportional memory (PSS) of its process tree; the program is then
//     ended with SIGTERM. Prints "frame_ms=... pss_kb=...".
//   startup_probe close -- PROGRAM [ARGS...]
//     runs the program to its end, passing its output through, and prints the monotonic time
//     of its end as "end_ns=..." (the program prints when it closed its window).
//
// A frame counts as painted when a pixel of the window differs from the black of the root
// window under it (Xvfb -br): the windows measured set no background of their own.
#include <xcb/xcb.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

long long nowNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

pid_t spawn(char **argv)
{
    const pid_t pid = fork();
    if (pid == 0) {
        execvp(argv[0], argv);
        perror(argv[0]);
        _exit(127);
    }
    return pid;
}

// Every process whose ancestry leads to root, root included.
std::set<int> processTree(int root)
{
    std::map<int, int> parent;
    if (DIR *proc = opendir("/proc")) {
        while (dirent *e = readdir(proc)) {
            const int pid = atoi(e->d_name);
            if (pid <= 0)
                continue;
            std::ifstream stat(std::string("/proc/") + e->d_name + "/stat");
            std::string line;
            if (!std::getline(stat, line))
                continue;
            const auto close = line.rfind(')');
            if (close == std::string::npos)
                continue;
            int ppid = 0;
            char state = 0;
            if (sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) == 2)
                parent[pid] = ppid;
        }
        closedir(proc);
    }
    std::set<int> tree{root};
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto &[pid, ppid] : parent)
            if (tree.count(ppid) && tree.insert(pid).second)
                grew = true;
    }
    return tree;
}

long pssKb(int pid)
{
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string key;
    long value = 0;
    while (rollup >> key) {
        if (key == "Pss:") {
            rollup >> value;
            return value;
        }
        rollup.ignore(1 << 20, '\n');
    }
    return 0;
}

bool painted(xcb_connection_t *c, xcb_window_t w)
{
    auto geo = xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr);
    if (!geo)
        return false;
    const uint16_t width = geo->width, height = geo->height;
    free(geo);
    // A band across the middle: cheap to read and inside any window's painted area.
    const uint16_t band = height < 8 ? height : 8;
    auto img = xcb_get_image_reply(
        c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, w, 0, int16_t((height - band) / 2), width, band, ~0u),
        nullptr);
    if (!img)
        return false;
    const uint8_t *data = xcb_get_image_data(img);
    const int length = xcb_get_image_data_length(img);
    bool any = false;
    for (int i = 0; i < length && !any; ++i)
        any = data[i] != 0;
    free(img);
    return any;
}

int frame(int settleMs, char **argv)
{
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        fprintf(stderr, "no X server\n");
        return 2;
    }
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(c);

    const long long start = nowNs();
    const pid_t pid = spawn(argv);
    std::set<xcb_window_t> mapped;
    long long frameNs = -1;
    while (frameNs < 0) {
        while (xcb_generic_event_t *ev = xcb_poll_for_event(c)) {
            if ((ev->response_type & 0x7f) == XCB_MAP_NOTIFY) {
                auto *map = reinterpret_cast<xcb_map_notify_event_t *>(ev);
                if (!map->override_redirect)
                    mapped.insert(map->window);
            }
            free(ev);
        }
        for (xcb_window_t w : mapped)
            if (painted(c, w)) {
                frameNs = nowNs() - start;
                break;
            }
        if (frameNs >= 0)
            break;
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            fprintf(stderr, "%s ended before its first frame\n", argv[0]);
            return 1;
        }
        if (nowNs() - start > 30'000'000'000LL) {
            fprintf(stderr, "%s showed no frame in 30 s\n", argv[0]);
            kill(pid, SIGKILL);
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    const long long settleNs = static_cast<long long>(settleMs) * 1000000LL;
    while (nowNs() - start < settleNs)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    long pss = 0;
    for (int p : processTree(pid))
        pss += pssKb(p);
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    xcb_disconnect(c);
    printf("frame_ms=%.1f pss_kb=%ld\n", double(frameNs) / 1e6, pss);
    return 0;
}

int close(char **argv)
{
    const pid_t pid = spawn(argv);
    int status = 0;
    waitpid(pid, &status, 0);
    const long long end = nowNs();
    fflush(stdout);
    printf("end_ns=%lld status=%d\n", end, WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 5 && !strcmp(argv[1], "frame") && !strcmp(argv[3], "--"))
        return frame(atoi(argv[2]), argv + 4);
    if (argc >= 4 && !strcmp(argv[1], "close") && !strcmp(argv[2], "--"))
        return close(argv + 3);
    fprintf(stderr, "usage: startup_probe frame SETTLE_MS -- PROGRAM [ARGS...]\n"
                    "       startup_probe close -- PROGRAM [ARGS...]\n");
    return 2;
}
