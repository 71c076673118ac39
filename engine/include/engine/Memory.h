// What the engine gives back when the system runs short of memory (a phone's low-memory warning):
// the platform calls it after the application's own applicationDidReceiveMemoryWarning.
//
//     app.applicationDidReceiveMemoryWarning();
//     eng::releaseUnusedPictures();
#pragma once

namespace eng {

// Drops every picture that no node of the running scene (or a scene still fading out) uses;
// a picture loaded again later comes back from its file.
void releaseUnusedPictures();

}  // namespace eng
