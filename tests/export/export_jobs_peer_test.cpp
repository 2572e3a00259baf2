// Export jobs in the real worker: a queued export session makes the file it names; a canceled export
// stops and leaves nothing behind, not even its partial file.
#include "job_test_support.h"
#include "tests/platform/mvkit/movie_peer_fixtures.h"

#include "export/document_export.h"
#include "platform/mvkit/export/export_session.h"
#include "platform/mvkit/movie.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>

using namespace movara::test;
using namespace movara::test::jobs;
namespace fs = std::filesystem;

namespace {

// Runs export jobs through a JobManager and checks what each one leaves on disk. A session is
// built once. The first job's file is probed with ffprobe for two streams: an h264 picture stream
// and 40 pictures. The same session is then pointed at a second target and turned into a new job.
// The recording delegate's event hook cancels that job once it reports progress.
TEST(ExportJobsPeer, QueuedSessionWritesItsFileAndCancelLeavesNothing)
{
    if (!haveProgram("ffmpeg") || !haveProgram("ffprobe"))
        GTEST_SKIP() << "ffmpeg and ffprobe are needed";
    TempDir temp;
    auto source = temp / "source.mov";
    ASSERT_TRUE(movie::makeMovie(source, 4));
    HXError error;
    auto movie = MVMovie::movieWithFile(source.string(), &error);
    ASSERT_TRUE(movie) << error.localizedDescription();
    auto out = temp / "out";
    fs::create_directory(out);

    auto session = MVExportSession::create(movie);
    session->setExporter(MVExporter::exporterOfKind(MVExporterKind::MPEG4));
    session->setTargetPath((out / "whole.mp4").string());
    auto job = MVPDocumentExport::exportSessionJob(*session);
    ASSERT_TRUE(job);

    JobManager manager(INT_MAX, helperProgram);
    auto delegate = std::make_shared<RecordingDelegate>();
    auto done = manager.newJobWithParams(*job, delegate);
    manager.startJob(done, false);
    // Fails the test unless the job reaches a final state within the limit given to runUntil.
    ASSERT_TRUE(runUntil([&] { return isFinal(done); }, 60));
    ASSERT_EQ(done->state(), JobState::Complete) << done->errorMessage();
    auto streams = movie::probeStreams(out / "whole.mp4");
    ASSERT_EQ(streams.size(), 2u);
    EXPECT_EQ(streams[0].codec, "h264");
    EXPECT_EQ(streams[0].frames, 40);

    // Canceled once it reports progress.
    session->setTargetPath((out / "stopped.mp4").string());
    // The job is built again after the target changes, so this one writes stopped.mp4, not
    // whole.mp4.
    auto stopped = manager.newJobWithParams(*MVPDocumentExport::exportSessionJob(*session), delegate);
    bool canceled = false;
    // Cancels only on the first message event for this job whose latest recorded message mentions
    // progress; the flag stops later messages from cancelling again.
    delegate->onEvent = [&](const std::string& event, const std::shared_ptr<Job>& j) {
        if (j == stopped && event == "message" && !canceled
            && delegate->messages.back().contains("progress")) {
            canceled = true;
            manager.cancelJob(stopped);
        }
    };
    // The hook is set before the start so no progress message comes before it.
    manager.startJob(stopped, false);
    ASSERT_TRUE(runUntil([&] { return isFinal(stopped); }, 60));
    EXPECT_EQ(stopped->state(), JobState::Canceled);
    // Only the first job's file may remain; a partial stopped.mp4 would fail this.
    EXPECT_EQ(movara::test::filesIn(out), std::vector<std::string> { "whole.mp4" });
}

} // namespace
