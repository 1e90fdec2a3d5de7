// What a left take that could not be finished waits for before it is read again, so that a
// failure nothing has changed since costs no read: room for its final file, a change of the take
// or of its folder, or the next start of the program (nothing is kept between runs). A take is
// known by its file, so one moved to a name of its own keeps its wait. Any thread; one lock, a
// leaf.
#pragma once

#include <string>

#include <QString>

#include "skeleton/bvhtakefiles.h"

// Notes why the take open as fd, in folder, stays (done: a finish that could not read it or
// write its final file, or a take finished or found to be none that could not be removed or kept
// aside). It waits for room (where the disk had less free than the take, as much as the take;
// otherwise as much again freed; never for a take that could not be removed), for its folder to
// change (another folder under the name, its permissions, the disk mounted read-only or back),
// for the take itself to change (its owner too), or for the folder to be chosen again after
// another (ForgetTakeWaits).
void NoteTakeWaits(int fd, const QString& folder, const finishedTake& done);

// What the line of such a take says after "stays as it is: ": what failed and what it waits for.
std::string TakeWaitReason(const finishedTake& done);

// Whether the take open as fd still waits (nothing it waits for has come); its reason then goes
// to why. A take that no longer waits is forgotten.
bool TakeStillWaits(int fd, const QString& folder, std::string* why);

// Forgets the waits of the takes in folder, so that each is tried once more.
void ForgetTakeWaits(const QString& folder);

// The bytes free to this process on the disk of fd (statvfs); tests stand in for it.
using freeRoomCall = double (*)(int fd);
freeRoomCall& FreeRoomCall();
