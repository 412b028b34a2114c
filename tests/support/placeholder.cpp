// Placeholder until this file is written; replaced by its owner.
