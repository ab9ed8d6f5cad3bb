#pragma once

#include <chrono>
#include <cstddef>
#include <functional>

// Long-lived threads for short jobs that gain from what a thread keeps between jobs, above all
// the HTTP connections of its connection cache: a part download that follows another on the
// same thread reuses the connection instead of paying a new handshake.
//
// A job starts at once, on the thread that became idle last (its connections are the freshest)
// or on a new one; there is no queue, so a job never waits for another to end. A thread that has
// been idle for the idle limit ends, and so does one that finds enough threads idle already.
// Threads are detached: the process may end while they wait.
//
// False when no thread could be made for the job (it then never runs).
bool RunOnPooledThread(std::function<void()> job);
// Threads waiting for a job.
std::size_t IdlePooledThreads();
// How long an idle thread waits for a job before it ends; tests shorten it.
void SetPooledThreadIdleLimit(std::chrono::milliseconds limit);
