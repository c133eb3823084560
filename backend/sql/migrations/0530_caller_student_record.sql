-- The caller value also says whether a student caller's own students record is live (the record their profile's
-- studentId names exists and is neither deleted nor removed): null for every caller who is no student or names no
-- record. callers_of looks it up in the same statement as the profile (definitions/10_documents/10_rule_helpers.sql),
-- so the hidden-student check of every rule and of every realtime subscriber group reads the value instead of
-- running a query of its own with the definer's rights.

ALTER TYPE sefta_private.caller ADD ATTRIBUTE student_record_live boolean;
