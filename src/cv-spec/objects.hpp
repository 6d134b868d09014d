#pragma once

// The typed spec objects with their strict readers and writers, and the
// merge path keys of template instances. See the group headers for each
// record; objects_fields.hpp describes the field tables that drive both
// reading and writing, objects_read.hpp the reading rules they share.
#include "cv-spec/objects_blocks.hpp"
#include "cv-spec/objects_keys.hpp"
#include "cv-spec/objects_policies.hpp"
#include "cv-spec/objects_secrets.hpp"
#include "cv-spec/objects_settings.hpp"
#include "cv-spec/objects_targets.hpp"
