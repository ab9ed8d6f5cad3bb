/*
 * Tests the preparation step that turns a Preparing task into sub-tasks. Folder links are walked
 * page by page through the link's metadata and then into sub-folders. Counted link files check the
 * remaining download count first, and storage files with a revision look that revision up. Each
 * test starts a fake service from a JSON tree, puts a task in Preparing and runs Prepare until the
 * worker stops. It then calls Apply to commit what the worker queued on the dispatcher, since task
 * state and sub-task counts change only at Apply. Failures must leave the task in Error with the
 * expected code, a message in the set language, and no sub-tasks.
 */
#include "support/pipeline_fixture.h"

#include "base/message_texts.h"
#include "net/service_request.h"
#include "support/wait_until.h"
#include "url_text.h"

#include <gmock/gmock.h>

#include <optional>

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Lt;
using testing_support::WaitUntil;

namespace {

// RequestsTo matches by prefix, so this path also matches every sub-folder path below it.
constexpr const char* kMetadataPath = "/v2/delivery/metadata/P1";
constexpr const char* kRemainingPath = "/v2/delivery/get_remain_download_count/P1";

// Reads one parameter from a recorded request's query, for checks such as offset, token and
// rev_limit.
std::string QueryOf(const parvex_service::RecordedRequest& request, const std::string& name) {
    return parvex_service::QueryValue(parvex_service::ParseQuery(request.query), name);
}

} // namespace

class PrepareTest : public PipelineTest {
protected:
    // A task for the link item at `below`, waiting in Preparing as the dispatcher leaves it.
    CTaskInfo AddPreparingTask(const std::string& id, const std::string& below, bool isFolder) {
        BoxFileInfo box;
        // Path and metadata URL both come from the same position below the link root; "" is the
        // root itself.
        box.path = DownloadUrl(below);
        box.metaurl = MetadataUrl(below);
        return AddPreparingTask(id, box, isFolder);
    }
    CTaskInfo AddPreparingTask(const std::string& id, const BoxFileInfo& box, bool isFolder) {
        // The task is stored again after its fields change, so the worker finds it in Preparing
        // with the box file set.
        CTaskInfo task = AddLinkTask(id);
        task.is_folder = isFolder;
        task.box_file = box;
        task.state = kStatePreparing;
        m_tasks->UpdateTask(task);
        return task;
    }

    // The link file "one.bin", whose downloads the service counts; the path is learned later.
    CTaskInfo AddCountedFileTask(const std::string& id) {
        BoxFileInfo box;
        // No path is set: the test expects preparation to learn it from the metadata, as the check
        // on box_file.path shows.
        box.metaurl = MetadataUrl("/one.bin");
        box.remaincounturl = Server().BaseUrl() + kRemainingPath;
        return AddPreparingTask(id, box, false);
    }

    // Runs the task's preparation to its end; what it handed on stays queued.
    void Prepare(const CTaskInfo& task) {
        ASSERT_TRUE(m_pipeline.StartPrepare(task));
        // Waits on the worker's own preparing flag, so the checks run only after it has queued
        // everything.
        ASSERT_TRUE(WaitUntil([&] { return !CPrepareTaskWorker::IsPreparing(task.task_id); }));
    }

    // The requests whose path starts with `prefix`, in arrival order.
    std::vector<parvex_service::RecordedRequest> RequestsTo(const std::string& prefix) const {
        std::vector<parvex_service::RecordedRequest> found;
        for (const auto& request : m_server->Requests()) {
            if (request.path.starts_with(prefix)) {
                found.push_back(request);
            }
        }
        return found;
    }

    // The task failed with the code and, when given, the message, and kept no sub-task.
    void ExpectFailed(const std::string& taskId, int code,
                      const std::optional<std::string>& message) {
        const CTaskInfo task = TaskOf(taskId);
        EXPECT_EQ(task.state, kStateError);
        EXPECT_EQ(task.error_code, code);
        if (message) {
            EXPECT_EQ(task.error_info, *message);
        }
        // A failed preparation must not leave part of a listing behind as sub-tasks.
        EXPECT_EQ(task.sub_task_count, 0U);
    }
};

TEST_F(PrepareTest, LinkFolderIsFetchedByPagesAndHandedOnInGroupsOfTen) {
    StartService(R"([{"name": "Big", "generate": {"count": 250, "size": 10}}])");
    const CTaskInfo task = AddPreparingTask("T1", "/Big", true);

    Prepare(task);

    std::vector<std::string> offsets;
    for (const auto& request : RequestsTo(std::string(kMetadataPath) + "/Big")) {
        offsets.push_back(QueryOf(request, "offset"));
    }
    // Pages of 100: 250 entries need offsets 0, 100 and 200, the last one short.
    EXPECT_THAT(offsets, ElementsAre("0", "100", "200"));
    // 250 files and the folder: 25 full groups, then the last entry with the closing change.
    EXPECT_EQ(m_dispatcher->QueuedChangeCount(), 26U);
    // Before Apply nothing is stored, so the queued changes alone hold the listing.
    EXPECT_EQ(TaskOf("T1").sub_task_count, 0U);

    Apply();
    const CTaskInfo prepared = TaskOf("T1");
    EXPECT_EQ(prepared.state, kStateWaiting);
    // 251 is the 250 files plus the folder itself; 2500 is 250 × 10 bytes.
    EXPECT_EQ(prepared.sub_task_count, 251U);
    EXPECT_EQ(prepared.size, 2500U);
    CSubTaskInfo sub;
    ASSERT_TRUE(m_tasks->GetSubTaskOf("T1", DownloadUrl("/Big/f249"), sub));
    EXPECT_EQ(sub.box_file.size, 10U);
    // The walked folder is itself a sub-task, marked as a folder.
    EXPECT_TRUE(m_tasks->GetSubTaskOf("T1", DownloadUrl("/Big"), sub));
    EXPECT_TRUE(sub.is_folder);
}

TEST_F(PrepareTest, SubFoldersAreWalkedAfterTheirParentWithTheTasksToken) {
    StartService(R"([
        {"name": "A", "children": [
            {"name": "a1", "size": 5},
            {"name": "A2", "children": [{"name": "deep", "size": 7}]}]},
        {"name": "x", "size": 3},
        {"name": "B", "children": [{"name": "b1", "size": 2}]}])");
    const CTaskInfo task = AddPreparingTask("T1", "", true);

    Prepare(task);

    std::vector<std::string> walked;
    for (const auto& request : RequestsTo(kMetadataPath)) {
        walked.push_back(request.path);
        // Every page and sub-folder request carries the task's token, not just the first one.
        EXPECT_EQ(QueryOf(request, "token"), m_token) << request.target;
    }
    const std::string root = kMetadataPath;
    // Breadth-first order: the root, then A and B as listed, and only then A2, found inside A.
    EXPECT_THAT(walked, ElementsAre(root, root + "/A", root + "/B", root + "/A/A2"));

    Apply();
    const CTaskInfo prepared = TaskOf("T1");
    EXPECT_EQ(prepared.state, kStateWaiting);
    EXPECT_EQ(prepared.sub_task_count, 8U); // Root, A, x, B, a1, A2, b1, deep
    // Only files add size: 5 + 7 + 3 + 2 = 17.
    EXPECT_EQ(prepared.size, 17U);
    CSubTaskInfo deep;
    ASSERT_TRUE(m_tasks->GetSubTaskOf("T1", DownloadUrl("/A/A2/deep"), deep));
    EXPECT_EQ(deep.box_file.size, 7U);
}

TEST_F(PrepareTest, CountedLinkFileIsListedOnceAndItsBoxFileLearned) {
    StartService(R"([{"name": "one.bin", "size": 1234}])");
    Server().SetRemainingCount(kCode, 3);

    Prepare(AddCountedFileTask("T1"));
    Apply();

    // One count check and one metadata listing, each made once.
    EXPECT_EQ(RequestsTo(kRemainingPath).size(), 1U);
    EXPECT_EQ(RequestsTo(kMetadataPath).size(), 1U);
    const CTaskInfo prepared = TaskOf("T1");
    EXPECT_EQ(prepared.state, kStateWaiting);
    EXPECT_EQ(prepared.sub_task_count, 1U);
    EXPECT_EQ(prepared.box_file.path, DownloadUrl("/one.bin"));
    EXPECT_EQ(prepared.box_file.size, 1234U);
    CSubTaskInfo sub;
    ASSERT_TRUE(m_tasks->GetSubTaskOf("T1", DownloadUrl("/one.bin"), sub));
    EXPECT_EQ(sub.box_file.size, 1234U);
    EXPECT_FALSE(sub.is_folder);
}

TEST_F(PrepareTest, CountedLinkFileFailsWithoutAUsableCount) {
    StartService(R"([{"name": "one.bin", "size": 1234}])");
    struct Case {
        const char* label;
        int remaining;
        bool notJson;
        int code;
        std::optional<std::string> message;
    };
    // A count of 0 and an unreadable count reply each end the task before anything is listed.
    const Case cases[] = {
        {"no downloads left", 0, false, engine_code::kDownloadLimitReached,
         "The number of downloads of this link has reached a limit!"},
        {"reply not JSON", 3, true, service_code::kUnusableReply,
         "The service's reply could not be read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Faults and recorded requests are cleared, so each case sees only its own.
        Server().ClearFaults();
        Server().ClearRequests();
        Server().SetRemainingCount(kCode, c.remaining);
        if (c.notJson) {
            Server().AddFault(
                parvex_service::Fault::Make(kRemainingPath, parvex_service::FaultKind::NotJson));
        }

        // The label doubles as the task id, giving each case a task of its own.
        Prepare(AddCountedFileTask(c.label));
        Apply();

        ExpectFailed(c.label, c.code, c.message);
        // No metadata request in either case: the count is checked before the listing.
        EXPECT_THAT(RequestsTo(kMetadataPath), IsEmpty());
    }
}

class PrepareRevisionTest : public PrepareTest {
protected:
    void SetUp() override {
        PrepareTest::SetUp();
        // plan.txt is at revision 5 with 700 bytes, and also lists revision 4 with 650 bytes.
        StartStorageService(R"([{"name": "docs", "children": [
            {"name": "plan.txt", "size": 700, "rev": "5",
             "revisions": [{"rev": "5", "size": 700}, {"rev": "4", "size": 650}]}]}])");
    }
    CTaskInfo AddRevisionTask(const std::string& id, const std::string& rev) {
        BoxFileInfo box;
        box.path = "/docs/plan.txt";
        box.pathtype = "ent";
        box.rev = rev;
        return AddPreparingTask(id, box, false);
    }
};

TEST_F(PrepareRevisionTest, ListedRevisionGivesTheFileAtThatRevision) {
    // Revision 4 is listed, so the sub-task takes that revision's size, not the current one.
    Prepare(AddRevisionTask("T1", "4"));
    Apply();

    const auto asked = RequestsTo("/v2/revisions/databox/docs/plan.txt");
    ASSERT_EQ(asked.size(), 1U);
    // The revision lookup asks for up to 1000 revisions in one request.
    EXPECT_EQ(QueryOf(asked[0], "rev_limit"), "1000");
    const CTaskInfo prepared = TaskOf("T1");
    EXPECT_EQ(prepared.state, kStateWaiting);
    EXPECT_EQ(prepared.sub_task_count, 1U);
    CSubTaskInfo sub;
    // A storage task's sub-task is keyed by the storage path, not by a download URL.
    ASSERT_TRUE(m_tasks->GetSubTaskOf("T1", "/docs/plan.txt", sub));
    EXPECT_EQ(sub.box_file.size, 650U);
}

TEST_F(PrepareRevisionTest, UnlistedRevisionFailsInTheSetLanguage) {
    struct Case {
        const char* language;
        const char* message;
    };
    const Case cases[] = {
        {"en", "Cann't find the information of the special version file"},
        {"zh", "未找到指定版本的文件信息"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        Settings().SetOption(kOptionLanguage, c.language);
        // A separate id per language, so the second case does not find the first one's task.
        const std::string id = std::string("T-") + c.language;

        // Revision 3 is not listed, so preparation fails with kNotFound.
        Prepare(AddRevisionTask(id, "3"));
        Apply();

        ExpectFailed(id, service_code::kNotFound, c.message);
    }
}

TEST_F(PrepareTest, PausingALargeWalkEndsItQuietly) {
    StartService(R"([{"name": "Huge", "generate": {"count": 3000, "size": 1}}])");
    // Metadata replies are delayed, so the stop arrives while the walk is still paging.
    Server().AddFault(parvex_service::Fault::Delay(kMetadataPath, 100));
    const CTaskInfo task = AddPreparingTask("T1", "/Huge", true);
    ASSERT_TRUE(m_pipeline.StartPrepare(task));
    // Waiting for the first metadata request makes sure the walk is running before it is stopped.
    ASSERT_TRUE(WaitUntil([&] { return !RequestsTo(kMetadataPath).empty(); }));

    m_pipeline.StopPrepare("T1");
    ASSERT_TRUE(WaitUntil([] { return !CPrepareTaskWorker::IsPreparing("T1"); }));
    Apply();

    // 3000 files take 31 pages; without the closing change the task is not Waiting.
    EXPECT_THAT(RequestsTo(kMetadataPath).size(), Lt(31U));
    const CTaskInfo paused = TaskOf("T1");
    // A stop leaves the task in Preparing with no error code, not failed.
    EXPECT_EQ(paused.state, kStatePreparing);
    EXPECT_EQ(paused.error_code, 0);
}

TEST_F(PrepareTest, RefusedFolderWalkFailsTheTask) {
    StartService(R"([{"name": "Sub", "children": [{"name": "s1", "size": 4}]}])");
    struct Case {
        const char* label;
        const char* language;
        const char* below;
        std::optional<parvex_service::Fault> fault;
        int code;
        std::string message;
    };
    const std::string subPath = std::string(kMetadataPath) + "/Sub";
    // Covers a refusal at the root and a refusal in a sub-folder, which also fails the whole task.
    // A missing folder gives kNotFound with fixed text in the set language, not text from the
    // service.
    const Case cases[] = {
        {"forbidden", "en", "",
         parvex_service::Fault::Error(kMetadataPath, "forbidden", "Not shared with you", 403),
         service_code::kForbidden, "Not shared with you"},
        {"forbidden sub-folder", "en", "",
         parvex_service::Fault::Error(subPath, "forbidden", "Not shared with you", 403),
         service_code::kForbidden, "Not shared with you"},
        {"not found", "en", "/Missing", std::nullopt, service_code::kNotFound,
         "No download permissions"},
        {"not found, Chinese", "zh", "/Missing", std::nullopt, service_code::kNotFound,
         "无下载权限"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Server().ClearFaults();
        // The not-found cases need no fault: the service has no "/Missing" to list.
        if (c.fault) {
            Server().AddFault(*c.fault);
        }
        Settings().SetOption(kOptionLanguage, c.language);
        Prepare(AddPreparingTask(c.label, c.below, true));
        Apply();

        ExpectFailed(c.label, c.code, c.message);
    }
}
