/*
 * Hashes every piece of a torrent's content on a pool of threads that share one Job. Each thread
 * claims runs of consecutive pieces through an atomic counter, reads them with pread through its
 * own FileReader, and stores SHA-1 hashes and per-piece SHA-256 merkle roots into Job's vectors by
 * piece index. The calling thread waits on a condition variable, reports progress every 100 ms,
 * joins the threads, and only then copies the hashes into the create_torrent in piece order. The
 * first read failure, recorded under the mutex, makes the other threads stop after their current
 * run, and in that case the torrent's hashes are left unset.
 */
#include "maker/piece_hasher.h"

#include <libtorrent/file_storage.hpp>
#include <libtorrent/hasher.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace tarnwell::maker {
namespace {

// The size of a leaf of the v2 merkle tree, so a 256 KiB piece has 16 leaves.
constexpr int kBlockSize = 16 * 1024; // the v2 leaf
// What a thread takes at a time: enough to keep a read's cost small against its hashing,
// little enough that two threads finish close together.
constexpr std::int64_t kRunBytes = 4 * 1024 * 1024;

// Reads for one thread, keeping its last file open: most runs stay within one file.
class FileReader {
  public:
    // Keeps references to the file list and the parent path, so both must outlive the reader;
    // hashPieces keeps them alive until every thread has joined.
    FileReader(const lt::file_storage &files, const std::string &parent) : files_(files), parent_(parent) {}
    ~FileReader()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    // Copying is deleted because a copy would close the same descriptor a second time.
    FileReader(const FileReader &) = delete;
    FileReader &operator=(const FileReader &) = delete;

    // Fills into with size bytes of file from offset. Fails on a read error or a file that
    // ends early.
    bool read(lt::file_index_t file, std::int64_t offset, char *into, std::int64_t size, HashOutcome &failure)
    {
        // A file is reopened only when the reader moves to another one, so pieces read in order
        // keep a large file on one descriptor.
        if (file != openFile_) {
            if (fd_ >= 0)
                ::close(fd_);
            openFile_ = file;
            // Not blocking: a file swapped for a pipe since it was listed fails its read.
            fd_ =
                ::open(files_.file_path(file, parent_).c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
            if (fd_ < 0) {
                failure = {HashOutcome::Kind::ReadFailed, file, errno};
                // Forgets the failed file, so a later call opens it afresh instead of reading
                // through a descriptor of -1.
                openFile_ = lt::file_index_t{-1};
                return false;
            }
        }
        // pread may return fewer bytes than asked, so the loop moves forward by what it got. EINTR
        // is retried, and zero bytes means the file is now shorter than when it was listed.
        while (size > 0) {
            const ssize_t got = ::pread(fd_, into, std::size_t(size), off_t(offset));
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0) {
                failure = {HashOutcome::Kind::ReadFailed, file, errno};
                return false;
            }
            if (got == 0) {
                failure = {HashOutcome::Kind::CutShort, file, 0};
                return false;
            }
            into += got;
            offset += got;
            size -= got;
        }
        return true;
    }

  private:
    const lt::file_storage &files_;
    const std::string &parent_;
    lt::file_index_t openFile_{-1};
    int fd_ = -1;
};

// leaves.size() is a power of two; the tree is built in place.
lt::sha256_hash merkleRoot(std::vector<lt::sha256_hash> &leaves)
{
    // Each pass hashes pairs into the front half. With 4 leaves, the first pass writes h(0,1) and
    // h(2,3) into slots 0 and 1, and the second pass writes their hash into slot 0.
    for (std::size_t n = leaves.size(); n > 1; n /= 2)
        for (std::size_t i = 0; i < n / 2; ++i) {
            lt::hasher256 h;
            h.update(leaves[2 * i].data(), int(leaves[2 * i].size()));
            h.update(leaves[2 * i + 1].data(), int(leaves[2 * i + 1].size()));
            leaves[i] = h.final();
        }
    return leaves.front();
}

// Returns the smallest power of two not below n: 3 gives 4, 4 gives 4, and 0 or 1 give 1.
int nextPowerOfTwo(int n)
{
    int p = 1;
    while (p < n)
        p *= 2;
    return p;
}

// State shared by every hashing thread. It holds the read-only inputs, the per-piece results (each
// thread writes only the indexes of its own runs), atomic counters for claiming runs and counting
// progress, and, under mutex, the count of threads still running and the first failure.
struct Job {
    const lt::file_storage &files;
    const std::string &parent;
    bool wantV1;
    bool wantV2;
    int piecesPerRun;
    std::vector<lt::sha1_hash> v1;
    std::vector<lt::sha256_hash> v2; // by piece; each v2 piece lies in one file
    std::atomic_int nextRun{0};
    std::atomic_int piecesDone{0};
    const std::atomic_bool *stop = nullptr;
    std::atomic_bool halt{false}; // a thread failed
    std::mutex mutex;
    std::condition_variable ended;
    int running = 0;
    HashOutcome failure; // the first, under mutex
};

// The root of the merkle tree of a piece's 16 KiB blocks, padded with zero leaves to the
// piece's size, or for a file smaller than one piece to the next power of two.
lt::sha256_hash pieceRoot(const Job &job, lt::piece_index_t piece, const char *data,
                          std::vector<lt::sha256_hash> &leaves)
{
    const lt::file_storage &fs = job.files;
    const lt::file_index_t file = fs.file_index_at_piece(piece);
    const std::int64_t pieceStart = std::int64_t(static_cast<int>(piece)) * fs.piece_length();
    // bytes is what the piece holds of its file. For a 40 KiB file with 64 KiB pieces it is 40
    // KiB, which gives three blocks of 16, 16 and 8 KiB.
    const std::int64_t bytes =
        std::min<std::int64_t>(fs.piece_length(), fs.file_offset(file) + fs.file_size(file) - pieceStart);
    const int blocks = fs.blocks_in_piece2(piece);
    // For that 40 KiB file, leafCount is nextPowerOfTwo(3) = 4, so one zero leaf pads the tree. A
    // file of one piece or more pads every piece, its last too, to piece_length / 16 KiB leaves.
    const int leafCount = fs.file_size(file) < fs.piece_length() ? nextPowerOfTwo(fs.file_num_blocks(file))
                                                                 : fs.piece_length() / kBlockSize;
    leaves.assign(std::size_t(leafCount), lt::sha256_hash());
    for (int b = 0; b < blocks; ++b) {
        const std::int64_t at = std::int64_t(b) * kBlockSize;
        leaves[std::size_t(b)] =
            lt::hasher256(data + at, int(std::min<std::int64_t>(kBlockSize, bytes - at))).final();
    }
    return merkleRoot(leaves);
}

void hashRuns(Job &job)
{
    const lt::file_storage &fs = job.files;
    const int pieceCount = fs.num_pieces();
    // One piece-sized buffer per thread is reused for every piece; the last piece, which may be
    // shorter, uses only the front of it.
    std::vector<char> buffer(std::size_t(fs.piece_length()));
    std::vector<lt::sha256_hash> leaves;
    FileReader reader(fs, job.parent);
    HashOutcome failure;
    bool failed = false;
    // halt and stop are checked only between runs, so a thread finishes the run in hand before it
    // ends.
    while (!failed && !job.halt.load(std::memory_order_relaxed) && !(job.stop && job.stop->load())) {
        // fetch_add hands out each run exactly once. With 16 pieces per run, claims 0, 1 and 2
        // start at pieces 0, 16 and 32, and a claim past the last piece ends the thread.
        const int first = job.nextRun.fetch_add(1) * job.piecesPerRun;
        if (first >= pieceCount)
            break;
        const int end = std::min(pieceCount, first + job.piecesPerRun);
        // Piece by piece, so that what was read is still in the cache when it is hashed.
        for (int p = first; p < end && !failed; ++p) {
            const lt::piece_index_t piece(p);
            const std::int64_t start = std::int64_t(p) * fs.piece_length();
            for (const lt::file_slice &slice : fs.map_block(piece, 0, fs.piece_size(piece))) {
                // A slice's place in the buffer is its file's offset in the content plus its
                // offset within the file, less the start of the piece.
                char *into = buffer.data() + (fs.file_offset(slice.file_index) + slice.offset - start);
                // Pad files have no bytes on disk, so their part of the piece is filled with
                // zeros.
                if (fs.pad_file_at(slice.file_index)) {
                    std::memset(into, 0, std::size_t(slice.size));
                } else if (!reader.read(slice.file_index, slice.offset, into, slice.size, failure)) {
                    failed = true;
                    break;
                }
            }
            if (failed)
                break;
            if (job.wantV1)
                job.v1[std::size_t(p)] = lt::hasher(buffer.data(), fs.piece_size(piece)).final();
            // A piece that starts in a pad file gets no v2 root; hashPieces skips the same pieces
            // when it sets them.
            if (job.wantV2 && !fs.pad_file_at(fs.file_index_at_piece(piece)))
                job.v2[std::size_t(p)] = pieceRoot(job, piece, buffer.data(), leaves);
        }
        // Only whole runs that were read and hashed are counted, so piecesDone reaches the piece
        // count only when every run finished.
        if (!failed)
            job.piecesDone.fetch_add(end - first);
    }
    const std::lock_guard lock(job.mutex);
    // Only the first failure is kept, and setting halt makes the other threads stop at their next
    // claim.
    if (failed && job.failure.kind == HashOutcome::Kind::Done) {
        job.failure = failure;
        job.halt.store(true);
    }
    --job.running;
    // running is decremented under the mutex before the notify, so the waiting thread cannot miss
    // the moment it reaches zero.
    job.ended.notify_all();
}

} // namespace

HashOutcome hashPieces(lt::create_torrent &torrent, const std::string &contentParent, int threads,
                       const std::function<void(int)> &onProgress, const std::atomic_bool *stop)
{
    const lt::file_storage &fs = torrent.files();
    // piecesPerRun is 4 MiB worth of pieces and at least one: 16 for 256 KiB pieces, 1 for 8 MiB
    // pieces.
    Job job{fs,
            contentParent,
            !torrent.is_v2_only(),
            !torrent.is_v1_only(),
            int(std::max<std::int64_t>(1, kRunBytes / fs.piece_length())),
            {},
            {}};
    job.stop = stop;
    if (job.wantV1)
        job.v1.resize(std::size_t(fs.num_pieces()));
    if (job.wantV2)
        job.v2.resize(std::size_t(fs.num_pieces()));

    const int runs = (fs.num_pieces() + job.piecesPerRun - 1) / job.piecesPerRun;
    // No more threads than runs are started. For example, 100 pieces in runs of 16 make 7 runs, so
    // asking for 12 threads starts 7.
    threads = std::clamp(threads, 1, std::max(1, runs));
    std::vector<std::thread> workers;
    job.running = threads;
    for (int i = 0; i < threads; ++i)
        workers.emplace_back(hashRuns, std::ref(job));
    {
        std::unique_lock lock(job.mutex);
        while (job.running > 0) {
            // The timed wait wakes every 100 ms to report progress. The lock is released around
            // onProgress, so a slow callback never keeps a thread from signing off.
            job.ended.wait_for(lock, std::chrono::milliseconds(100));
            if (job.running > 0 && onProgress) {
                lock.unlock();
                onProgress(job.piecesDone.load());
                lock.lock();
            }
        }
    }
    for (std::thread &t : workers)
        t.join();
    if (onProgress)
        onProgress(job.piecesDone.load());
    // A read failure takes precedence over a stop. A count short of every piece with no failure
    // recorded means the stop flag ended the run.
    if (job.failure.kind != HashOutcome::Kind::Done)
        return job.failure;
    if (job.piecesDone.load() != fs.num_pieces())
        return {HashOutcome::Kind::Stopped, lt::file_index_t{0}, 0};

    for (const lt::piece_index_t piece : fs.piece_range()) {
        if (job.wantV1)
            torrent.set_hash(piece, job.v1[std::size_t(static_cast<int>(piece))]);
        if (!job.wantV2)
            continue;
        const lt::file_index_t file = fs.file_index_at_piece(piece);
        if (fs.pad_file_at(file))
            continue;
        // set_hash2 takes the piece's index within its file. A file at offset 1 MiB with 256 KiB
        // pieces starts at piece 4, so piece 6 is set as its index 2.
        const int firstOfFile = int(fs.file_offset(file) / fs.piece_length());
        torrent.set_hash2(file, static_cast<int>(piece) - firstOfFile,
                          job.v2[std::size_t(static_cast<int>(piece))]);
    }
    return {};
}

} // namespace tarnwell::maker
