#pragma once
// Hashes the pieces of a torrent being made on several threads at once. Each thread reads its
// own run of pieces with plain reads and hashes them; the hashes go into the torrent in piece
// order at the end, so the torrent is the same whatever the number of threads, and the same
// as libtorrent's own one-piece-at-a-time hashing makes it.

#include <libtorrent/create_torrent.hpp>

#include <atomic>
#include <functional>
#include <string>

namespace tarnwell::maker {

struct HashOutcome {
    enum class Kind { Done, Stopped, ReadFailed, CutShort };
    Kind kind = Kind::Done;
    lt::file_index_t file{0}; // the file that failed (ReadFailed, CutShort)
    int error = 0;            // the reading's errno (ReadFailed)
};

// Sets every v1 and v2 hash of torrent from the files below contentParent (the folder that
// holds the torrent's name). onProgress is called on the calling thread with the number of
// pieces hashed so far, about ten times a second and once when all threads have ended. A set
// stop flag ends the run after the pieces in hand. On anything but Done the torrent's hashes
// are left unset.
HashOutcome hashPieces(lt::create_torrent &torrent, const std::string &contentParent, int threads,
                       const std::function<void(int)> &onProgress, const std::atomic_bool *stop);

} // namespace tarnwell::maker
