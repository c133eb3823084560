-- The save of a record a page read earlier (docs/backend.md, "Writes done twice"): the page sends only the keys it
-- changed (p_changes) and the values it read for them (p_read; a key the record did not hold: null or absent). The
-- procedure of the record locks it, checks the caller, then hands the stored values here and merges the answer:
--   a key already holding the value sent is left out (a retry or a double click writes nothing twice);
--   a key whose stored value is no longer the one read refuses the whole save with 40001 and the record's message
--   ("تغيّر … منذ فتحه، أعد التحميل"), the key in DETAIL: another person changed it meanwhile, nothing is stored;
--   every other key is in the answer, the patch to merge. Keys not sent are never looked at, so they stay as stored.
-- p_stored holds the record's values as a reader sees them now (a record with defaults has them filled in first); a
-- key it lacks reads as null, on both sides.

CREATE OR REPLACE FUNCTION sefta_private.read_copy_patch(p_stored jsonb, p_changes jsonb, p_read jsonb, p_message text)
RETURNS jsonb
LANGUAGE plpgsql IMMUTABLE SET search_path = '' AS $$
DECLARE
  v_patch jsonb := '{}'::jsonb;
  v_key text;
  v_value jsonb;
  v_stored jsonb;
BEGIN
  FOR v_key, v_value IN SELECT e.key, e.value FROM jsonb_each(p_changes) AS e ORDER BY e.key LOOP
    v_stored := coalesce(p_stored -> v_key, 'null'::jsonb);
    CONTINUE WHEN v_stored = v_value;
    IF v_stored <> coalesce(p_read -> v_key, 'null'::jsonb) THEN
      RAISE EXCEPTION USING ERRCODE = '40001', MESSAGE = p_message, DETAIL = v_key;
    END IF;
    v_patch := v_patch || jsonb_build_object(v_key, v_value);
  END LOOP;
  RETURN v_patch;
END
$$;

-- The shape both maps of such a save must have: p_changes a map whose keys are all among p_keys, p_read a map or
-- nothing. Refuses anything else with 22023 and p_message.
CREATE OR REPLACE FUNCTION sefta_private.require_read_copy_shape(p_changes jsonb, p_read jsonb, p_keys text[], p_message text)
RETURNS void
LANGUAGE plpgsql IMMUTABLE SET search_path = '' AS $$
BEGIN
  IF p_changes IS NULL OR jsonb_typeof(p_changes) <> 'object'
     OR (p_read IS NOT NULL AND jsonb_typeof(p_read) NOT IN ('object', 'null'))
     OR EXISTS (SELECT 1 FROM jsonb_object_keys(p_changes) AS k WHERE NOT (k = ANY (p_keys))) THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = p_message;
  END IF;
END
$$;

-- The save of a list read earlier sends the entries added and the entries removed (JSON lists, or nothing), which its
-- procedure applies to the list as stored. Refuses anything else with 22023 and p_message.
CREATE OR REPLACE FUNCTION sefta_private.require_list_changes(p_add jsonb, p_remove jsonb, p_message text)
RETURNS void
LANGUAGE plpgsql IMMUTABLE SET search_path = '' AS $$
BEGIN
  IF (p_add IS NOT NULL AND jsonb_typeof(p_add) NOT IN ('array', 'null'))
     OR (p_remove IS NOT NULL AND jsonb_typeof(p_remove) NOT IN ('array', 'null')) THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = p_message;
  END IF;
END
$$;

REVOKE EXECUTE ON FUNCTION sefta_private.read_copy_patch(jsonb, jsonb, jsonb, text),
  sefta_private.require_read_copy_shape(jsonb, jsonb, text[], text),
  sefta_private.require_list_changes(jsonb, jsonb, text)
  FROM PUBLIC, anon, authenticated;
