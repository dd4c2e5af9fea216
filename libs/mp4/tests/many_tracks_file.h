#pragma once

#include <cstdint>
#include <fstream>
#include <string>

#include "libs/mp4/tests/track_file.h"

namespace mp4::testing {

// The parameter sets of the AVC configuration each track of a many-tracks file carries: that many
// sets of no bytes. Without any, a track has no sample description entry.
struct EmptyAvcSets {
    uint8_t sequenceSets = 0; // at most 31
    uint8_t pictureSets = 0;
};

// Writes a file whose movie box holds that many tracks without samples, each as small as a
// reader takes one (188 bytes; with AVC sets, a video track of 289 bytes and two a set), ids 1 on.
// The file has no media data. False when it cannot be written.
inline bool writeManyTracksFile(const std::string& path, uint32_t tracks, EmptyAvcSets avc = {})
{
    const bool video = avc.sequenceSets + avc.pictureSets > 0;
    BoxBuilder out;
    addFileType(out);
    out.begin(fourcc("moov"));
    addWordBox(out, "mvhd", {0, 0, 1000, 2000, 0x00010000});
    for (uint32_t id = 1; id <= tracks; ++id) {
        out.begin(fourcc("trak"));
        addWordBox(out, "tkhd", {0, 0, id});
        out.begin(fourcc("mdia"));
        addWordBox(out, "mdhd", {0, 0, 1000, 0});
        addWordBox(out, "hdlr", {0, video ? fourcc("vide") : fourcc("EVET")});
        out.begin(fourcc("minf"));
        out.begin(fourcc("stbl"));
        out.beginFull(fourcc("stsd"), 0, 0);
        out.u32(video ? 1 : 0);
        if (video) {
            out.begin(fourcc("avc1"));
            out.zeros(78); // reserved, data reference index and the visual fields
            out.begin(fourcc("avcC"));
            out.zeros(5);
            out.u8(uint8_t(0xE0 | avc.sequenceSets));
            out.zeros(2 * size_t(avc.sequenceSets));
            out.u8(avc.pictureSets);
            out.zeros(2 * size_t(avc.pictureSets));
            out.end();
            out.end();
        }
        out.end();
        addWordBox(out, "stts", {0});
        addWordBox(out, "stsz", {0, 0});
        addWordBox(out, "stsc", {0});
        addWordBox(out, "stco", {0});
        for (int closed = 0; closed < 4; ++closed) // stbl, minf, mdia, trak
            out.end();
    }
    out.end();
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(out.data().data()), std::streamsize(out.data().size()));
    return bool(file.flush());
}

} // namespace mp4::testing
