#pragma once

// What a failed service request's reply showed besides its result code, so a caller can tell a
// passing failure of the service (a 5xx it did not explain) from a refusal it stated.
struct ReplyFacts {
    int httpStatus = 0;       // 0 when no reply came
    bool errorObject = false; // the body was the service's error object
};
