#pragma once
// The game camera.

namespace client {

// The factor applied to the camera offset: 0.6 to 1.8 by the mouse wheel, 1.0 again on leaving the game.
struct CameraZoom {
    float value = 1.0f;
};

}  // namespace client
