-- The mark change log counted by time: the supervisors' unread count (sefta_grade_changes_unseen_v1, definitions
-- 90_oversight/grade_change_audit.sql) asks for a school's changes newer than the viewer's last-seen time, and
-- reads them through this index from that time on, so the count costs what is new rather than the whole log.
--
-- A change's time (changedAt) as the supervisors' pages read it: an ISO-8601 date and time (a missing zone read as
-- UTC), rounded to the millisecond; anything else, or a date or time that does not exist (a 31 February, an hour
-- 25), is no time (null), never counted as new. Written out without an exception block (no subtransaction per
-- row) and from the text alone, so the same text always gives the same time: the index depends on that. The
-- function lives here, beside the index built on it; a change to it is a migration that builds the index again.
CREATE OR REPLACE FUNCTION sefta_private.grade_change_time(p_value jsonb) RETURNS timestamptz
LANGUAGE plpgsql IMMUTABLE PARALLEL SAFE SET search_path = '' AS $$
DECLARE
  v_text text := CASE WHEN jsonb_typeof(p_value) = 'string' THEN btrim(p_value #>> '{}') END;
  v_part text[];
  v_year integer;
  v_month integer;
  v_day integer;
BEGIN
  v_part := regexp_match(v_text, '^([0-9]{4})-([0-9]{2})-([0-9]{2})T([0-9]{2}):([0-9]{2})(?::([0-9]{2})(?:\.[0-9]+)?)?(Z|[+-]([0-9]{2})(?::?([0-9]{2}))?)?$');
  IF v_part IS NULL THEN
    RETURN NULL;
  END IF;
  v_year := v_part[1]::integer;
  v_month := v_part[2]::integer;
  v_day := v_part[3]::integer;
  IF v_year < 1 OR v_month NOT BETWEEN 1 AND 12 OR v_day < 1
     OR v_day > extract(day FROM make_date(v_year, v_month, 1) + interval '1 month' - interval '1 day')
     OR v_part[4]::integer > 23 OR v_part[5]::integer > 59 OR coalesce(v_part[6]::integer, 0) > 59
     OR coalesce(v_part[8]::integer, 0) > 14 OR coalesce(v_part[9]::integer, 0) > 59 THEN
    RETURN NULL;
  END IF;
  IF v_part[7] IS NULL THEN
    v_text := v_text || 'Z';
  END IF;
  RETURN date_trunc('milliseconds', v_text::timestamptz + interval '0.5 milliseconds', 'UTC');
END
$$;
REVOKE ALL ON FUNCTION sefta_private.grade_change_time(jsonb) FROM PUBLIC, anon;
-- The index works it out as whoever writes the row (the administrator may write the log through the API).
GRANT EXECUTE ON FUNCTION sefta_private.grade_change_time(jsonb) TO authenticated, service_role;

CREATE INDEX IF NOT EXISTS sefta_documents_grade_change_time_idx
  ON public.sefta_documents (school_id, (sefta_private.grade_change_time(data -> 'changedAt')))
  WHERE collection_path = 'grade_change_logs';
