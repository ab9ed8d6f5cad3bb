/*
 * Sets up and tears down the pipeline fixture around a local service, and builds the URLs,
 * expected contents and recorded request headers that tests check against. StartService or
 * StartStorageService must run first: both route transfer work to the real pipeline, and the URL,
 * token and header helpers read the server they start. Apply drains the finishing thread between
 * two dispatcher applies. TearDown stops each task's workers before the base fixture ends.
 */
#include "support/pipeline_fixture.h"

#include "engine/task_entry.h"
#include "pipeline/finish_files_worker.h"
#include "support/wait_until.h"

#include <sstream>

using testing_support::WaitUntil;

// The scenario is one link kCode with password "pw" whose folder "Root" takes the given children.
// extraLinks is pasted right after that link inside the array, so a non-empty value has to begin
// with a comma to keep the JSON valid.
void PipelineTest::StartService(const std::string& rootChildren, const std::string& extraLinks) {
    SetTransferWorkers(&m_pipeline);
    Settings().SetOption(kOptionLanguage, "en");
    const std::string json = std::string(R"({"links": [{"code": ")") + kCode +
                             R"(", "password": "pw", "item": {"name": "Root", "children": )" +
                             rootChildren + "}}" + extraLinks + "]}";
    parvex_service::Scenario scenario;
    std::string error;
    ASSERT_TRUE(parvex_service::ParseScenario(json, scenario, error)) << error;
    m_server = std::make_unique<parvex_service::ServiceServer>(std::move(scenario));
    ASSERT_TRUE(m_server->Start()) << m_server->LastError();
    // MetadataUrl appends this token to every metadata address.
    m_token = m_server->Token(kCode);
}

void PipelineTest::StartStorageService(const std::string& storageItems) {
    SetTransferWorkers(&m_pipeline);
    parvex_service::Scenario scenario;
    std::string error;
    ASSERT_TRUE(parvex_service::ParseScenario(R"({"storage": {"items": )" + storageItems + "}}",
                                              scenario, error))
        << error;
    m_server = std::make_unique<parvex_service::ServiceServer>(std::move(scenario));
    ASSERT_TRUE(m_server->Start()) << m_server->LastError();
    // StartService leaves the service address setting alone; only this start points the engine's
    // storage requests at the local server.
    Settings().SetOption(kOptionServiceAddress, m_server->BaseUrl());
}

void PipelineTest::TearDown() {
    // Stops are asked for each task, and each task's preparation has to end before the shared wait
    // below for part workers and open files. Only then are the finished worker threads reaped and
    // the server stopped.
    for (const std::string& id : m_tasks->ListTasks(0xFFFFFFFF)) {
        CDownloadPartWorker::StopPartWorkers(id);
        CPrepareTaskWorker::StopPrepare(id);
        EXPECT_TRUE(WaitUntil([&id] { return !CPrepareTaskWorker::IsPreparing(id); }));
    }
    EXPECT_TRUE(WaitForWorkers());
    ReapFinishedWorkers();
    // m_server stays null when neither start method got as far as creating it.
    if (m_server != nullptr) {
        m_server->Stop();
    }
    RuntimeTest::TearDown();
}

// For example, below "/a.txt" gives the base URL plus /v2/delivery/download/P1/a.txt. An empty
// below names the link root itself, which AddLinkTask uses.
std::string PipelineTest::DownloadUrl(const std::string& below) const {
    return m_server->BaseUrl() + "/v2/delivery/download/" + kCode + below;
}

std::string PipelineTest::MetadataUrl(const std::string& below) const {
    return m_server->BaseUrl() + "/v2/delivery/metadata/" + kCode + below + "?token=" + m_token;
}

CTaskInfo PipelineTest::AddLinkTask(const std::string& id) {
    CTaskInfo task = AddFolderTask(id, kStateWorking);
    task.box_file.path = DownloadUrl("");
    task.box_file.metaurl = MetadataUrl("");
    // This replaces the save/<id> path that AddFolderTask gave, so every link task saves into
    // save/Root.
    task.local_file.path = m_dir.File("save/Root");
    m_tasks->UpdateTask(task);
    return task;
}

void PipelineTest::RunRange(const std::string& taskId, const std::string& name, std::uint64_t start,
                            std::uint64_t end) {
    CSubTaskInfo sub;
    // The sub-task is found by its download URL, so name has to be the path below Root as the
    // scenario lists it.
    ASSERT_TRUE(m_tasks->GetSubTaskOf(taskId, DownloadUrl("/" + name), sub)) << name;
    // The worker gets the sub-task's service file and validator with [start, end). The wait that
    // follows covers every part worker, not only this one.
    m_pipeline.StartPartWorker(
        RangeRequest{taskId, sub.sub_task_path, 1048576, sub.box_file, start, end, sub.validator});
    ASSERT_TRUE(WaitForWorkers());
    Apply();
}

// The first apply hands whole files to the finishing worker. Once its queue is empty, the second
// apply takes the reports it produced; without the wait, that apply could run before the files are
// named.
void PipelineTest::Apply() {
    RuntimeTest::Apply();
    EXPECT_TRUE(WaitUntil([] { return CFinishFilesWorker::PendingCount() == 0; }));
    RuntimeTest::Apply();
}

bool PipelineTest::WaitForWorkers(std::chrono::milliseconds limit) const {
    return WaitUntil(
        [] {
            // An empty id counts part workers of all tasks. Open task files must also reach zero,
            // so that nothing is still writing when the wait returns.
            return CDownloadPartWorker::CountPartWorkers(std::string()) == 0 &&
                   CTaskFile::OpenFileCount() == 0;
        },
        limit);
}

std::string PipelineTest::Expected(const std::string& name, std::uint64_t size) const {
    return parvex_service::FileContent(kCode, "/Root/" + name, 0, size);
}

std::string PipelineTest::ETagOf(const std::string& name, bool replaced) const {
    // The seed comes from the code and path; with replaced, the ETag is taken from the seed
    // derived from it instead.
    const std::uint64_t seed = parvex_service::ContentSeed(kCode, "/Root/" + name);
    return parvex_service::ContentETag(replaced ? parvex_service::ReplacedContentSeed(seed) : seed);
}

std::vector<std::string> PipelineTest::DownloadHeaders(const std::string& name,
                                                       const std::string& header) const {
    std::vector<std::string> values;
    for (const auto& request : m_server->Requests()) {
        // Only requests whose path equals this file's download path count, in the order the server
        // recorded them.
        if (request.path == "/v2/delivery/download/" + std::string(kCode) + "/" + name) {
            values.push_back(request.Header(header));
        }
    }
    return values;
}

std::vector<std::string> PipelineTest::RangesOf(const std::string& name) const {
    return DownloadHeaders(name, "x-varnokws-range");
}

std::vector<std::string> PipelineTest::IfRangesOf(const std::string& name) const {
    return DownloadHeaders(name, "If-Range");
}
