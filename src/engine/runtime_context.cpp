#include "engine/runtime_context.h"

RuntimeContext& GetRuntimeContext() {
    // Never destroyed: workers that outlive their join bound may still read it at exit.
    static RuntimeContext* context = new RuntimeContext();
    return *context;
}
