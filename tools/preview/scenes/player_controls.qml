import QtQuick

// A film playing with its controls shown: title block with TMDB facts and badges, the
// centre controls, the progress bar and the button row.
PlayerSample {
    kind: "movie"
}
