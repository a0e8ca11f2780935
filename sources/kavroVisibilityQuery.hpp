// A camera's query state: its property word with the implied bits applied, the two size
// words, whether either changed, and how many requests it has handed out. The request
// packing reads it for every visibility request.
#pragma once

#include "kavroSystem.hpp"

#include <atomic>

namespace Kavro {

class ImpCamera;
struct WorkerData;

// The property word of a new camera: plane culling and temporal coherence.
inline constexpr u32 kInitialCameraProperties = 0x3;

class VisibilityQuery {
public:
    // Stores the word with its implied bits. When both sizes are unchanged, marks a change
    // only if the word differs and returns true; when a size differs, stores both sizes,
    // marks a change and returns false.
    bool setProperties(i32 width, i32 height, u32 word);

    // Also read by Camera::processVisibility on a host thread while the worker may store
    // a new word: both sides access it whole.
    u32 getProperties() const {
        return std::atomic_ref<u32>(const_cast<u32&>(m_properties)).load(std::memory_order_relaxed);
    }
    i32 width() const { return m_width; }
    i32 height() const { return m_height; }
    bool changed() const { return m_changed != 0; }
    void clearChanged() { m_changed = 0; }
    u32 requestCount() const { return m_requestCount; }
    void countRequest() { ++m_requestCount; }

    // Command 1 on the API worker: stamps the request, counts it on the query and the
    // camera, and sends it (kavroVisibilityRequest.cpp).
    static void process(ImpCamera& camera, System::Semaphore requestDone, u32 timingLow, u32 timingHigh);
    // Brings the camera's cell up to date and packs the request into the traversal's
    // request stream; the traversal releases requestDone when it is done with it.
    static void sendRequest(ImpCamera& camera, System::Semaphore requestDone, u32 timingLow, u32 timingHigh);
    // The packing alone: the request's words into the shared request stream.
    static void packRequest(ImpCamera& camera, WorkerData& shared, System::Semaphore requestDone, u32 timingLow,
                            u32 timingHigh);

private:
    void storeProperties(u32 word) { std::atomic_ref<u32>(m_properties).store(word, std::memory_order_relaxed); }

    u32 m_properties = kInitialCameraProperties;
    i32 m_width = 0;
    i32 m_height = 0;
    u8 m_changed = 0;
    u32 m_requestCount = 0;
};

} // namespace Kavro
