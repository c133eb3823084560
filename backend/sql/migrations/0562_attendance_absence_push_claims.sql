-- The absence and leave pushes of the daily register are claimed here before they are sent: one row per school,
-- day and student with the status last pushed, written under the primary key by sefta_attendance_push_claim_v1, so
-- two saves of one register at once push one absence once (each judged "newly absent" on a read made before its
-- write). A later change of the student's status that day frees the row again.
CREATE TABLE IF NOT EXISTS sefta_private.attendance_push_claims (
  school_id  text        NOT NULL,
  day        text        NOT NULL,
  student_id text        NOT NULL,
  status     text        NOT NULL,
  claimed_at timestamptz NOT NULL DEFAULT clock_timestamp(),
  PRIMARY KEY (school_id, day, student_id)
);
