#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>

#include "libs/mp4/box_builder.h"
#include "libs/mp4/fourcc.h"

namespace mp4::testing {

inline void addFileType(BoxBuilder& out)
{
    out.begin(fourcc("ftyp"));
    out.u32(fourcc("isom"));
    out.u32(0);
    out.u32(fourcc("isom"));
    out.end();
}

// A full box of version 0 and no flags holding 32-bit words.
inline void addWordBox(BoxBuilder& out, const char* type, std::initializer_list<uint32_t> words)
{
    out.beginFull(fourcc(type), 0, 0);
    for (const uint32_t word : words)
        out.u32(word);
    out.end();
}

// A "moov" box with one track of that handler, an empty sample description and the sample tables
// that addSampleTables writes. The movie lasts two seconds.
inline void addSingleTrackMovie(BoxBuilder& out, const char* handler,
                                const std::function<void(BoxBuilder&)>& addSampleTables)
{
    out.begin(fourcc("moov"));
    out.beginFull(fourcc("mvhd"), 0, 0);
    out.zeros(8); // creation and modification times
    out.u32(1000);
    out.u32(2000);
    out.u32(0x00010000);
    out.u16(0x0100);
    out.zeros(10 + 36 + 24);
    out.u32(2);
    out.end();
    out.begin(fourcc("trak"));
    out.beginFull(fourcc("tkhd"), 0, 3);
    out.zeros(8);
    out.u32(1);
    out.zeros(4);
    out.u32(2000);
    out.zeros(8 + 8 + 36 + 8);
    out.end();
    out.begin(fourcc("mdia"));
    addWordBox(out, "mdhd", {0, 0, 1000, 2000, 0});
    addWordBox(out, "hdlr", {0, fourcc(handler), 0, 0, 0});
    out.begin(fourcc("minf"));
    out.begin(fourcc("stbl"));
    addWordBox(out, "stsd", {0});
    addSampleTables(out);
    for (int closed = 0; closed < 5; ++closed) // stbl, minf, mdia, trak, moov
        out.end();
}

} // namespace mp4::testing
