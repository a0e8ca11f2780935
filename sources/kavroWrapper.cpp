// Library::init, Library::exit and Library::initThreads, the globals of the command path
// and the finish barrier.
#include "kavroWrapper.hpp"


#include "kavroAPIWorker.hpp"
#include "kavroCommandRecord.hpp"
#include "kavroDatabase.hpp"
#include "kavroDataStreamReader.hpp"
#include "kavroDataStreamWriter.hpp"
#include "kavroGlobals.hpp"
#include "kavroImpCamera.hpp"
#include "kavroImpCell.hpp"
#include "kavroImpCommander.hpp"
#include "kavroLibrary.hpp"
#include "kavroLiveCounters.hpp"
#include "kavroMemory.hpp"
#include "kavroNewObject.hpp"
#include "kavroObjectData.hpp"
#include "kavroTempAllocator.hpp"

#include <utility>

namespace Kavro {

constinit DataStream* g_dataStream = nullptr;
constinit DataStreamWriter* g_dataStreamWriter = nullptr;
constinit DataStream* g_returnStream = nullptr;
constinit DataStreamReader* g_returnStreamReader = nullptr;
constinit System::Semaphore g_workerExitSemaphore = nullptr;
constinit System::Semaphore g_requestDoneSemaphore = nullptr;
constinit std::atomic<System::Mutex> g_libraryLock{nullptr};
constinit APIWorker* g_apiWorker = nullptr;
constinit System::Thread g_apiWorkerThread = nullptr;
constinit std::atomic<u8> g_libraryInitialized{0};
constinit std::atomic<u8> g_threadsInitialized{0};

void finishAPICommands() {
    System::MutexGuard guard(libraryLock());
    if (!g_returnStreamReader)
        return;
    { CommandRecord record(kCommandFinish); }
    g_returnStreamReader->readWord();
}

namespace {

constexpr auto kRelaxed = std::memory_order_relaxed;

void startCommandPath() {
    g_dataStream = newObject<DataStream>("wrapper g_dataStream", kCommandStreamWords);
    g_dataStreamWriter = newObject<DataStreamWriter>("wrapper g_dataStreamWriter");
    g_dataStreamWriter->attach(g_dataStream);
    g_returnStream = newObject<DataStream>("wrapper g_returnStream");
    g_returnStreamReader = newObject<DataStreamReader>("wrapper g_returnStreamReader");
    g_returnStreamReader->attach(g_returnStream);
    g_workerExitSemaphore = System::createSemaphore();
    g_requestDoneSemaphore = System::createSemaphore();
    g_libraryLock.store(System::createMutex(), kRelaxed);
    g_apiWorker = newObject<APIWorker>("wrapper APIWorker");
    g_apiWorkerThread = System::createThread(g_apiWorker);
}

// Each handle is nulled as it is destroyed, so no later call finds a dead one.
void stopCommandPath() {
    { CommandRecord record(kCommandExit); }
    System::attachSemaphore(g_workerExitSemaphore);
    System::waitSemaphore(g_workerExitSemaphore);

    System::closeSemaphore(std::exchange(g_workerExitSemaphore, nullptr));
    System::closeSemaphore(std::exchange(g_requestDoneSemaphore, nullptr));
    System::destroyMutex(g_libraryLock.exchange(nullptr, kRelaxed));

    deleteObject(std::exchange(g_dataStreamWriter, nullptr));
    std::exchange(g_dataStream, nullptr)->release();
    deleteObject(std::exchange(g_returnStreamReader, nullptr));
    std::exchange(g_returnStream, nullptr)->release();
    deleteObject(std::exchange(g_apiWorker, nullptr));

    // The worker has returned from its loop: this joins it.
    System::closeThread(std::exchange(g_apiWorkerThread, nullptr));
}

} // namespace

} // namespace Kavro

namespace Kavro::QZ {

void Library::init(LibraryDefs::MatrixFormat format, LibraryDefs::SystemServices* services) {
    if (g_libraryInitialized.load(kRelaxed))
        return;
    g_libraryInitialized.store(1, kRelaxed);
    g_transposeMatrices.store(format == LibraryDefs::COLUMN_MAJOR, kRelaxed);
    System::setSystemServices(services);
    initMemory();
    clearLiveCounters();
    g_tempAllocator.init(TempAllocator::kLibraryCapacity);
    g_objectData.init();
    startCommandPath();
}

void Library::exit() {
    if (!g_libraryInitialized.load(kRelaxed))
        return;
    stopCommandPath();
    ImpCamera::destroyAll();
    checkLiveCounters();
    forgetAllCells();
    g_tempAllocator.init(0);
    ImpCommander::destroyAll();
    g_objectData.exit();
    g_objectDataStorage.resize(0);
    Database::freeAllDeletedNodes();
    releaseGlobalBlocks();
    exitMemory();
    System::setSystemServices(nullptr);
    g_libraryInitialized.store(0, kRelaxed);
}

void Library::initThreads(void* arg0, int arg1, int* arg2, int arg3) {
    System::MutexGuard guard(libraryLock());
    if (g_threadsInitialized.load(kRelaxed) || arg1 == 0 || arg2 == nullptr)
        return;
    System::initThreads(arg0, arg1, arg2, arg3);
    g_threadsInitialized.store(1, kRelaxed);
}

} // namespace Kavro::QZ
