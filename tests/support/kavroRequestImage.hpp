// A test's own picture of one visibility request, field by field, with an encoder and a
// decoder written independently of the library's request layout: tests that check the
// packer decode with it, tests that drive the traversal encode with it.
#pragma once

#include "kavroCullVolume.hpp"
#include "kavroDataStreamReader.hpp"
#include "kavroDataStreamWriter.hpp"
#include "kavroFastData.hpp"
#include "kavroTileSet.hpp"
#include "kavroViewerData.hpp"

#include <cstring>
#include <functional>
#include <vector>

namespace Kavro::Test {

// 526 words on 32-bit targets; each of the 24 pointer fields adds a word on 64-bit ones.
inline constexpr u32 kExpectedRequestWords = sizeof(void*) == 4 ? 526 : 550;

struct RequestDescriptor {
    u32 count = 0;
    u32 pageCount = 0;
    void* array = nullptr;
    void* hold = nullptr;
    // When set, encoding writes the array's own descriptor instead of the fields.
    std::function<void(DataStreamWriter&)> source;

    template <class T>
    static RequestDescriptor of(FastData<T>& data) {
        RequestDescriptor d;
        d.array = &data;
        d.source = [&data](DataStreamWriter& w) { data.writeDescriptor(w); };
        return d;
    }
};

struct RequestImage {
    u32 announce = 1;
    u32 timing[2] = {};
    void* handles[6] = {};
    void* queryData = nullptr;
    void* queryData2 = nullptr;
    void* reply = nullptr;
    void* results = nullptr;
    u32 flags = 0;
    u32 bitmask = 0;
    void* requestDone = nullptr;
    i32 root = -1;
    i32 unbounded = -1;
    u32 planeMask = 0;
    ViewerData viewer;
    u32 viewerPadding = 0;
    CullVolume cullVolume;
    void* precomp = nullptr;
    u32 budget = 0;
    u32 one = 1;
    u32 cameraFrame = 0;
    u32 libraryFlags = 0;
    TileSet tiles;
    u32 cellChanged = 0;
    Vector3 position;
    f32 viewport[4] = {};
    u32 orthographic = 0;
    u32 planeMaskAgain = 0;
    Vector4 planes[32];
    f32 depthOffset = 0.0f;
    // Nodes, node records, object records, object bounds, object entries, node entries.
    RequestDescriptor sets[6];
    // Words read or written, the announcing word included.
    u32 words = 0;
};

// Writes or reads the image one field at a time, counting words.
class RequestCodec {
public:
    static void encode(DataStreamWriter& w, RequestImage& r) {
        RequestCodec c;
        c.m_writer = &w;
        c.walk(r);
        r.words = c.m_words;
    }
    static void decode(DataStreamReader& rd, RequestImage& r) {
        RequestCodec c;
        c.m_reader = &rd;
        c.walk(r);
        r.words = c.m_words;
    }

private:
    void words(void* p, u32 count) {
        u32* w = static_cast<u32*>(p);
        for (u32 i = 0; i < count; ++i) {
            if (m_writer)
                m_writer->write(w[i]);
            else
                w[i] = m_reader->readWord();
        }
        m_words += count;
    }
    template <class T>
    void word(T& value) {
        static_assert(sizeof(T) == 4);
        words(&value, 1);
    }
    void pointer(void*& p) {
        if (m_writer)
            m_writer->writePointer(p);
        else
            p = m_reader->readPointer();
        m_words += kPointerWords;
    }

    void walk(RequestImage& r) {
        word(r.announce);
        words(r.timing, 2);
        for (void*& h : r.handles)
            pointer(h);
        pointer(r.queryData);
        pointer(r.queryData2);
        pointer(r.reply);
        pointer(r.results);
        word(r.flags);
        word(r.bitmask);
        pointer(r.requestDone);
        word(r.root);
        word(r.unbounded);
        word(r.planeMask);
        words(&r.viewer, 75);
        word(r.viewerPadding);
        words(&r.cullVolume, 11);
        pointer(r.precomp);
        word(r.budget);
        word(r.one);
        word(r.cameraFrame);
        word(r.libraryFlags);
        words(&r.tiles, 252);
        word(r.cellChanged);
        words(&r.position, 3);
        words(r.viewport, 4);
        word(r.orthographic);
        word(r.planeMaskAgain);
        words(r.planes, 128);
        word(r.depthOffset);
        for (RequestDescriptor& d : r.sets) {
            if (m_writer && d.source) {
                d.source(*m_writer);
                m_words += kFastDataDescriptorWords;
                continue;
            }
            word(d.count);
            word(d.pageCount);
            pointer(d.array);
            pointer(d.hold);
        }
    }

    DataStreamWriter* m_writer = nullptr;
    DataStreamReader* m_reader = nullptr;
    u32 m_words = 0;
};

} // namespace Kavro::Test
