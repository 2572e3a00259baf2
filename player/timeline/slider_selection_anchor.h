#pragma once
// MVPSliderSelectionAnchor: the end of the selection that stays put while one drag on the timeline
// extends it (Shift on the playhead or the track, any drag on the tick strip). The first position of the
// drag picks it: the current time when there is no selection yet (where the drag began), else the end
// farther from the pointer, so that the nearer end is the one that moves. Every later position of the
// same drag selects from the anchor to the pointer, on whichever side of it the pointer is; the moving
// end never switches halfway.
class MVPSliderMediaSourceProtocol;

class MVPSliderSelectionAnchor {
public:
    // Selects from the anchor (picked now when the drag has none yet) to `percent`.
    void extend(MVPSliderMediaSourceProtocol& source, double percent);
    // The drag is over: the next one picks its own anchor.
    void reset() { _hasAnchor = false; }
    bool hasAnchor() const { return _hasAnchor; }

private:
    bool _hasAnchor = false;
    double _anchor = 0;
};
