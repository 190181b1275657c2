// The data layer's error classes and user texts, so that the store and its views use the same
// classes as the code that throws them.
export {
  CHANGED_MEANWHILE_TEXT,
  DISK_FULL_TEXT,
  ForeignKeyError,
  READ_ONLY_TEXT,
  StaleError,
  UserFacingError,
  ValidationError,
  WENT_WRONG_TEXT,
  messageOf,
  userFacingMessage,
} from '../data';
