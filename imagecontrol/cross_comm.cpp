// The shared service of a group of image controls (being built).
