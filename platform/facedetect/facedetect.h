// The multiview face detector that face smoothing calls, in place of the outside detector
// library. This stand-in finds the face pattern that the synthetic camera paints
// (platform/dshow/face_pattern), not real faces: it compares the picture with that pattern at
// face widths from the minimum upward, each `scale` times the last, by normalised
// cross-correlation, and places a fixed 68-point landmark template in the best box.
//
// The result buffer of kFaceDetectResultBytes bytes receives a 32-bit face count followed, per
// face, by kFaceDetectValuesPerFace signed 16-bit values: x, y, width, height, neighbours,
// angle and 68 landmark points as (x, y) pairs, all in pixels of the searched picture. The
// stand-in reports at most one face (the best match; neighbours is its score in percent,
// angle 0) and ignores the minimum neighbours, since one match decides. For tests the search
// can be replaced by a script (detect_script.h).
#ifndef PLATFORM_FACEDETECT_FACEDETECT_H_
#define PLATFORM_FACEDETECT_FACEDETECT_H_

inline constexpr int kFaceDetectResultBytes = 0x20000;
inline constexpr int kFaceDetectLandmarkCount = 68;
inline constexpr int kFaceDetectValuesPerFace = 6 + 2 * kFaceDetectLandmarkCount;

// Searches the 8-bit grey picture (`step` bytes per row). Returns `result_buffer` with the
// count and the faces written, or null when the arguments describe no picture (a null buffer,
// a side below 1, a step shorter than a row). A `max_face_width` of 0 sets no upper limit;
// `landmarks` 0 leaves the landmark values 0.
int* facedetect_multiview_reinforce(unsigned char* result_buffer, unsigned char* grey,
                                    int width, int height, int step, float scale,
                                    int min_neighbours, int min_face_width, int max_face_width,
                                    int landmarks);

#endif  // PLATFORM_FACEDETECT_FACEDETECT_H_
