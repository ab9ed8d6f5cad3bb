/*
 * Checks DecodeTaskView, which turns the engine's JSON task text into a CTaskViewInfo. The text
 * comes from CTaskInfo or CSubTaskInfo ToJson, or is written out by hand. It also checks
 * PathTypeFromName and the progress bit array the view carries. EngineTask builds a folder task
 * whose fields all differ from their initial values, so each field read shows up in the view. Each
 * test decodes with the task flag set to true or false and compares fields. ExpectInitial lists
 * what a view holds when the text gives nothing to read.
 */
#include "bridge/task_view_info.h"
#include "model/task_info.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A download folder task as the engine writes it, every field away from its initial value.
CTaskInfo EngineTask() {
    CTaskInfo task;
    task.task_id = "7A1F";
    task.group_id = "DD";
    task.state = kStateWorking;
    task.is_folder = true;
    task.add_time = 1700000000123;
    task.size = 5'000'000'000; // beyond 32 bits
    task.sub_task_count = 7;
    task.complete_sub_task_count = 3;
    task.sub_folder_count = 2;
    task.complete_sub_folder_count = 1;
    // Like size, this is beyond 32 bits, so completedBytes must keep the full 64-bit value.
    task.reported_bytes = 4'300'000'000;
    task.used_time = 4567;
    task.error_code = 20004;
    // Non-ASCII text checks that the error text reaches the QString as UTF-8.
    task.error_info = "链接已失效";
    task.transmethod = 3;
    task.rsyncstate = 2;
    task.is_sectrans = true;
    task.new_box_path = "/moved/Root";
    task.box_file.path = "http://svc.test/v2/delivery/download/Ab12/Root";
    // share_in maps to path type 4, as PathTypeFromName shows below.
    task.box_file.pathtype = "share_in";
    task.box_file.from = "delivery";
    task.box_file.metaurl = "http://svc.test/v2/delivery/metadata/Ab12/Root?token=T";
    task.local_file.path = "/home/u/下载/Root";
    return task;
}

// These are the values of a view that read nothing: a download, path type 2 (the number for
// "self"), transfer method and sync state 1, and uploadValue 1.
void ExpectInitial(const CTaskViewInfo& view) {
    EXPECT_TRUE(view.isDownload);
    EXPECT_FALSE(view.isFolder);
    EXPECT_EQ(view.viewState, view_state::kNone);
    EXPECT_EQ(view.uploadValue, 1);
    EXPECT_EQ(view.pathType, 2);
    EXPECT_EQ(view.transferMethod, 1);
    EXPECT_EQ(view.syncState, 1);
    EXPECT_TRUE(view.taskId.isEmpty());
    EXPECT_TRUE(view.sourcePath.isEmpty());
    EXPECT_EQ(view.size, 0u);
}

TEST(DecodeTaskView, ReadsEveryFieldOfTheEnginesTaskText) {
    // With true, the text is read as a whole task, so task-only fields such as usedTime, the sub
    // task counts and newServicePath are filled.
    const CTaskViewInfo view = DecodeTaskView(EngineTask().ToJson(), true);

    EXPECT_TRUE(view.isDownload);
    EXPECT_TRUE(view.isFolder);
    EXPECT_EQ(view.taskId, "7A1F");
    EXPECT_EQ(view.groupId, "DD");
    EXPECT_EQ(view.viewState, view_state::kWorking);
    EXPECT_EQ(view.addTime, 1700000000123u);
    EXPECT_EQ(view.size, 5'000'000'000u);
    EXPECT_EQ(view.subTasks, 7u);
    EXPECT_EQ(view.completedSubTasks, 3u);
    EXPECT_EQ(view.subFolders, 2u);
    EXPECT_EQ(view.completedSubFolders, 1u);
    EXPECT_EQ(view.completedBytes, 4'300'000'000u);
    EXPECT_EQ(view.usedTime, 4567u);
    EXPECT_EQ(view.errorCode, 20004);
    EXPECT_EQ(view.errorText, QString::fromUtf8("链接已失效"));
    EXPECT_EQ(view.transferMethod, 3);
    EXPECT_EQ(view.syncState, 2);
    EXPECT_TRUE(view.isSecureTransfer);
    EXPECT_EQ(view.newServicePath, "/moved/Root");
    // share_in gives 4.
    EXPECT_EQ(view.pathType, 4);
    EXPECT_EQ(view.origin, "delivery");
    EXPECT_EQ(view.linkAddress, "http://svc.test/link/view/Ab12");
    // A download reads from the service and writes the local path.
    EXPECT_EQ(view.sourcePath, "http://svc.test/v2/delivery/download/Ab12/Root");
    EXPECT_EQ(view.targetPath, QString::fromUtf8("/home/u/下载/Root"));
    EXPECT_EQ(view.info.sourcePath, view.sourcePath);
    EXPECT_EQ(view.info.targetPath, view.targetPath);
    // "is_upload" is a JSON boolean, which is no number.
    EXPECT_EQ(view.uploadValue, 0);
    // Decoding writes the same speed into speed and speedCopy.
    EXPECT_EQ(view.speed, view.speedCopy);
    // Decoding leaves the progress bits untouched.
    EXPECT_TRUE(view.progressBits.IsEmpty());
}

TEST(DecodeTaskView, ASubTaskLeavesTheTaskOnlyFieldsAlone) {
    // With false, the same task text is read as a sub task: the task-only fields keep their
    // initial zero or empty values while size is still read.
    const CTaskViewInfo fromTaskText = DecodeTaskView(EngineTask().ToJson(), false);
    EXPECT_EQ(fromTaskText.usedTime, 0u);
    EXPECT_EQ(fromTaskText.completedSubTasks, 0u);
    EXPECT_EQ(fromTaskText.subTasks, 0u);
    EXPECT_TRUE(fromTaskText.newServicePath.isEmpty());
    EXPECT_EQ(fromTaskText.size, 5'000'000'000u);

    CSubTaskInfo sub;
    sub.state = kStateCompleted;
    sub.size = 3000;
    sub.add_time = 99;
    sub.box_file.path = "http://svc.test/v2/delivery/download/Ab12/Root/a.jpg";
    sub.box_file.pathtype = "ent";
    sub.local_file.path = "/save/Root/a.jpg";
    const CTaskViewInfo view = DecodeTaskView(sub.ToJson(), false);
    EXPECT_EQ(view.viewState, view_state::kCompleted);
    EXPECT_EQ(view.size, 3000u);
    EXPECT_EQ(view.addTime, 99u);
    // The sub task's text carries whatever CompleteBytes() returns, and decoding reads that value
    // back.
    EXPECT_EQ(view.completedBytes, sub.CompleteBytes());
    // ent gives 1.
    EXPECT_EQ(view.pathType, 1);
    EXPECT_EQ(view.targetPath, "/save/Root/a.jpg");
    EXPECT_EQ(view.info.targetPath, "/save/Root/a.jpg");
    EXPECT_EQ(view.sourcePath, "http://svc.test/v2/delivery/download/Ab12/Root/a.jpg");
}

TEST(DecodeTaskView, ReadsUploadsNumbersAsStringsAndAbsentDefaults) {
    // Numbers may come as strings: "42" reads as 42 and "-5" as -5. "12x" is not a decimal number,
    // so add_time stays 0. complete_bytes is a plain JSON number and reads as 7.
    const CTaskViewInfo view = DecodeTaskView(
        R"({"is_upload": true, "state": "StatePaused", "size": "42", "speed": "1000",
            "complete_bytes": 7, "error_code": "-5", "add_time": "12x",
            "box_file": {"path": "/box/a.txt", "pathtype": "ent", "from": "self"},
            "local_file": {"path": "/home/a.txt"}})",
        true);
    EXPECT_FALSE(view.isDownload);
    // An upload reads the local file and writes the service path.
    EXPECT_EQ(view.sourcePath, "/home/a.txt");
    EXPECT_EQ(view.targetPath, "/box/a.txt");
    EXPECT_EQ(view.info.sourcePath, "/home/a.txt");
    EXPECT_EQ(view.viewState, view_state::kPaused);
    EXPECT_EQ(view.size, 42u);
    EXPECT_EQ(view.speed, 1000u);
    EXPECT_EQ(view.speedCopy, 1000u);
    EXPECT_EQ(view.completedBytes, 7u);
    EXPECT_EQ(view.errorCode, -5);
    EXPECT_EQ(view.addTime, 0u); // not a decimal number
    // This upload has no transmethod key and gets 2, unlike the initial 1 that ExpectInitial
    // shows.
    EXPECT_EQ(view.transferMethod, 2);
    EXPECT_EQ(view.syncState, 1);

    // box_file is a string and local_file a number, not objects. Both paths stay empty and
    // pathType keeps 2, yet the state is still read.
    const CTaskViewInfo notObjects =
        DecodeTaskView(R"({"state": "StateError", "box_file": "/a", "local_file": 5})", true);
    EXPECT_EQ(notObjects.viewState, view_state::kError);
    EXPECT_TRUE(notObjects.sourcePath.isEmpty());
    EXPECT_TRUE(notObjects.targetPath.isEmpty());
    EXPECT_EQ(notObjects.pathType, 2);
}

TEST(DecodeTaskView, ATextThatIsNoObjectGivesTheInitialValues) {
    // An empty text, plain words, an array, a bare JSON string and a truncated object each leave
    // every checked field at its initial value.
    for (const char* text : {"", "not json", "[1, 2]", "\"StateWorking\"", R"({"state": )"}) {
        SCOPED_TRACE(text);
        ExpectInitial(DecodeTaskView(text, true));
    }
}

TEST(DecodeTaskView, MapsEveryEngineStateToItsViewState) {
    // Several engine states share one view state. WaitPreparing and Preparing give kPreparing,
    // Waiting gives kWorking, and Stop gives kError, while None gives kAbsent.
    const struct {
        std::uint32_t state;
        int view;
    } cases[] = {
        {kStateWaitPreparing, view_state::kPreparing},
        {kStatePreparing, view_state::kPreparing},
        {kStateWorking, view_state::kWorking},
        {kStateWaiting, view_state::kWorking},
        {kStateCompleted, view_state::kCompleted},
        {kStateError, view_state::kError},
        {kStatePaused, view_state::kPaused},
        {kStateNone, view_state::kAbsent},
        {kStateStop, view_state::kError},
    };
    for (const auto& c : cases) {
        CTaskInfo task = EngineTask();
        task.state = c.state;
        // The state goes through ToJson, so each case checks the form the engine writes.
        const std::string json = task.ToJson();
        SCOPED_TRACE(json);
        EXPECT_EQ(DecodeTaskView(json, true).viewState, c.view);
    }
    // An unknown or empty state name gives kError. A text with no state key gives kNone, which
    // differs from the kAbsent of StateNone.
    EXPECT_EQ(DecodeTaskView(R"({"state": "StateUnheard"})", true).viewState, view_state::kError);
    EXPECT_EQ(DecodeTaskView(R"({"state": ""})", true).viewState, view_state::kError);
    EXPECT_EQ(DecodeTaskView(R"({"task_id": "X"})", true).viewState, view_state::kNone);
}

TEST(PathTypeFromName, MapsTheStorageAreas) {
    const struct {
        const char* name;
        int number;
    } cases[] = {{"ent", 1}, {"self", 2}, {"share_in", 4}, {"share_out", 8}, {"", 2}, {"ENT", 2}};
    for (const auto& c : cases) {
        EXPECT_EQ(PathTypeFromName(c.name), c.number) << c.name;
    }
}

TEST(CParvexBitArray, TravelsWithItsRecordAsADeepCopy) {
    CTaskViewInfo original;
    // The two trailing zero bytes are dropped, leaving {0x01, 0xFF}. Count gives 9 set bits: 1
    // from 0x01 plus 8 from 0xFF.
    original.progressBits.SetBytes({0x01, 0xFF, 0x00, 0x00});
    EXPECT_EQ(original.progressBits.Bytes().size(), 2u); // trailing zero bytes dropped
    EXPECT_EQ(original.progressBits.Count(), 9);

    // Both the copy constructor and copy assignment are checked. The original then changes to
    // {0x03} with 2 bits, while each copy keeps its own {0x01, 0xFF} and 9 bits.
    CTaskViewInfo copied = original;
    CTaskViewInfo assigned;
    assigned = original;
    original.progressBits.SetBytes({0x03});
    EXPECT_EQ(original.progressBits.Count(), 2);
    for (const CTaskViewInfo* copy : {&copied, &assigned}) {
        EXPECT_EQ(copy->progressBits.Bytes(), (std::vector<std::uint8_t>{0x01, 0xFF}));
        EXPECT_EQ(copy->progressBits.Count(), 9);
        EXPECT_TRUE(copy->progressBits.IsValid());
    }
    const CTaskViewInfo& same = assigned;
    assigned = same; // self-assignment keeps the bits
    EXPECT_EQ(assigned.progressBits.Count(), 9);

    // A single zero byte is dropped too, leaving an empty array with no set bits.
    original.progressBits.SetBytes({0x00});
    EXPECT_TRUE(original.progressBits.IsEmpty());
    EXPECT_EQ(original.progressBits.Count(), 0);
}

} // namespace
